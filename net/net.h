// The network stack the client talks through: the operations of a small polled TCP/IP kit
// (start, resolve, open and wait, send, poll, read, close and wait), kept as the client's
// interface and done over the host's own TCP/IP (one non-blocking IPv4 socket, the one wait).
#pragma once
#include <cstdint>

enum net_state : int16_t { NET_CLOSED = 0, NET_OPENING, NET_ESTABLISHED, NET_CLOSING, NET_GONE };

// Why an established connection ended, as the user is told: the stack's error texts alone
// do not say it (a reset by the peer and a refused open share one).
enum net_ending : int8_t {
  NET_ENDING_NONE = 0,  // not ended, or ended from this side (net_close, a break, net_open)
  NET_ENDING_CLOSED,    // the peer closed it in order
  NET_ENDING_RESET,     // the peer reset it
  NET_ENDING_GIVEN_UP,  // a send gave it up: the peer took nothing for a whole socket delay
  NET_ENDING_LOST,      // the network failed it; net_error_text says how
};

// The record's receive buffer, one per connection: one read of the host's
// socket brings whatever it holds, up to this many bytes, when the buffer is empty.
constexpr int NET_RECEIVE_SIZE = 65536;

// A connection record. Its contents are the stack's: callers only hold it.
struct net_socket {
  int fd = -1;
  net_state state = NET_CLOSED;
  const char* error = nullptr;  // the last error's text (a static string), or null
  uint32_t address = 0;
  uint16_t port = 0;
  net_ending ending = NET_ENDING_NONE;
  int open_errno = 0;           // why the last open failed, as the system said it; 0: it did not
  int received_from = 0;        // received[received_from, received_to): not yet read
  int received_to = 0;
  int64_t drained_ms = 0;       // when the host last had nothing to give (clock_ms); 0: unknown
  uint8_t received[NET_RECEIVE_SIZE];
};

// The operations and their results:
//
//   operation        result             meaning
//   ---------------  -----------------  ------------------------------------------------------
//   net_trace_init   -                  before net_init: lets WATTCP.CFG turn on the trace
//   net_init         -                  returns only with the stack ready (else exit status 3)
//   net_socket_delay seconds            SOCKDELAY: 30 unless configured; 0 for no limit
//   net_resolve      address            the IPv4 address, first octet most significant
//                    0                  not resolved
//   net_open         1                  the open is under way (its outcome is the wait's)
//                    0                  the host refused to begin it
//   net_wait_open    0                  established (also stored in *status)
//                    -1                 given up; net_error_text says why
//   net_close        -                  the orderly close is begun (nothing when closed)
//   net_wait_closed  1                  the connection is gone (at once when it was already)
//                    -1                 the socket delay ran out: reset, "Connection timed out"
//   net_error_text   text               the last error's text; "" when there is none
//   net_open_errno   errno              why the last open failed, from the system: the failed
//                                       connect's (ECONNREFUSED, EHOSTUNREACH, ENETUNREACH,
//                                       ETIMEDOUT, ...), ETIMEDOUT when the socket delay or
//                                       the stack's limit ran out; 0 when it did not fail
//   net_ending_of    net_ending         why the connection ended; NET_ENDING_NONE while it lasts
//   net_send_text    count              bytes queued (at most 32767); fewer when it ended first
//   net_poll         nonzero            the connection is there, or bytes it received wait
//                    0                  closed, reset or aborted, every received byte read
//   net_bytes_ready  count              received bytes waiting (at most 32767)
//   net_read         count              bytes moved (fewer than asked only when it ended)
//   net_idle         -                  the chat loop's idle wait is over
//   net_idle_for     -                  as net_idle, or the time given has passed

// Lets the configuration turn on the packet trace.
void net_trace_init();
// Starts the stack: reads WATTCP.CFG, opens the trace, installs the break handler and
// registers the shutdown that resets open connections at exit. When the trace file cannot
// be created it writes "ERROR:unable to open debug file!" and ends the program (status 3).
void net_init();
int16_t net_socket_delay();
// Texts of digits, dots, blanks and brackets only are taken as a dotted quad (not four
// numbers: 0); other names go to the resolver, bounded by DOMAINTO seconds.
uint32_t net_resolve(const char* host);
// Begins opening a connection; 0 for no route, no usable local address, or the address 0.
// A record already open is reset. The local port and data handler are part of the
// interface but unused: the client passes 0 and null, and the host chooses the local port.
int16_t net_open(net_socket* s, uint16_t local_port, uint32_t address, uint16_t port, void* handler);
// Waits until the connection is established or given up, within `seconds` (0: only the
// stack's own 31-second limit). The per-pass callback is part of the interface but unused:
// the client passes null.
int16_t net_wait_open(net_socket* s, int16_t seconds, int (*callback)(), int16_t* status);
void net_close(net_socket* s);
// Waits until the connection is gone, dropping arriving data, within `seconds`. The
// per-pass callback is not used, as for net_wait_open.
int16_t net_wait_closed(net_socket* s, int16_t seconds, int (*callback)(), int16_t* status);
const char* net_error_text(const net_socket* s);
// The cause of a failed net_open or net_wait_open as an errno value, for the user's message.
int net_open_errno(const net_socket* s);
net_ending net_ending_of(const net_socket* s);
// Sends the bytes of `text` (up to its NUL) unchanged, waiting while the kernel's buffer
// is full. A peer that takes nothing for a whole socket delay has its connection reset
// ("Connection timed out"): a server that stops reading cannot hold the program for ever.
int16_t net_send_text(net_socket* s, const char* text);
// Drives the connection. Bytes received before the peer's close or reset are still read
// through it first.
int16_t net_poll(net_socket* s);
// Served from the record's buffer; only an empty buffer is filled, by one read of what the
// host holds.
int16_t net_bytes_ready(net_socket* s);
// Moves the first `n` waiting bytes into `buffer`. Asked for more than is waiting, it waits
// for the rest (bounded by the socket delay) or the end.
int16_t net_read(net_socket* s, uint8_t* buffer, int16_t n);
// Sleeps until the connection or the keyboard has input, a signal arrives or the keyboard's
// next decision is due, with no other bound; returns at once when a key is already queued
// or received bytes wait.
void net_idle(net_socket* s);
// As net_idle, for at most `timeout_ms` (-1: no limit): the pause between tries to connect
// again, in which keys are still read.
void net_idle_for(net_socket* s, int timeout_ms);
