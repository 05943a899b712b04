// The network stack the client talks through: the operations of the TCP/IP kit it was
// written for, over the host's own TCP/IP (one non-blocking IPv4 socket, waits in poll(2)).
#pragma once
#include <cstdint>

enum net_state : int16_t { NET_CLOSED = 0, NET_OPENING, NET_ESTABLISHED, NET_CLOSING, NET_GONE };

// Why an established connection ended, as the user is told: the kit's error texts alone
// do not say it (a reset by the peer and a refused open share one).
enum net_ending : int8_t {
  NET_ENDING_NONE = 0,  // not ended, or ended from this side (net_close, a break, net_open)
  NET_ENDING_CLOSED,    // the peer closed it in order
  NET_ENDING_RESET,     // the peer reset it
  NET_ENDING_GIVEN_UP,  // a send gave it up: the peer took nothing for a whole socket delay
  NET_ENDING_LOST,      // the network failed it; net_error_text says how
};

// The record's receive buffer, as the kit keeps one per connection: one read of the host's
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
  int received_from = 0;        // received[received_from, received_to): not yet read
  int received_to = 0;
  int64_t drained_ms = 0;       // when the host last had nothing to give (clock_ms); 0: unknown
  uint8_t received[NET_RECEIVE_SIZE];
};

// Lets the configuration turn on the packet trace; called before net_init.
void net_trace_init();
// Starts the stack: reads WATTCP.CFG, opens the trace, installs the break handler and
// registers the shutdown that resets open connections at exit. When the trace file cannot
// be created it writes "ERROR:unable to open debug file!" and ends the program (status 3).
void net_init();
// Seconds the waits may take (SOCKDELAY, 30 unless configured; 0: no limit).
int16_t net_socket_delay();
// The IPv4 address of `host`, first octet most significant, or 0. Texts of digits, dots,
// blanks and brackets only are taken as a dotted quad (not four numbers: 0); other names
// go to the resolver, bounded by DOMAINTO seconds.
uint32_t net_resolve(const char* host);
// Begins opening a connection. 1: the open is under way; 0: the host refused to begin it
// (no route, no usable local address, or the address 0). A record already open is reset.
// The kit's local port and data handler are not used: the client passes 0 and null, and the
// host chooses the local port.
int16_t net_open(net_socket* s, uint16_t local_port, uint32_t address, uint16_t port, void* handler);
// Waits until the connection is established (0) or given up (-1, error text set), within
// `seconds` (0: only the stack's own 31-second limit). Also stores the result in *status.
// The kit's per-pass callback is not used: the client passes null.
int16_t net_wait_open(net_socket* s, int16_t seconds, int (*callback)(), int16_t* status);
// Begins the orderly close; nothing on a connection that is closed already.
void net_close(net_socket* s);
// Waits until the connection is gone (1, at once when it is already), dropping arriving
// data; -1 when `seconds` ran out: the connection is then reset ("Connection timed out").
// The per-pass callback is not used, as for net_wait_open.
int16_t net_wait_closed(net_socket* s, int16_t seconds, int (*callback)(), int16_t* status);
// The text of the connection's last error; "" when there is none.
const char* net_error_text(const net_socket* s);
// Why the connection, once established, ended; NET_ENDING_NONE while it lasts.
net_ending net_ending_of(const net_socket* s);
// Sends the bytes of `text` (up to its NUL) unchanged, waiting while the kernel's buffer
// is full; returns the count queued (at most 32767), less when the connection ended first.
// A peer that takes nothing for a whole socket delay has its connection reset
// ("Connection timed out"): a server that stops reading cannot hold the program for ever.
int16_t net_send_text(net_socket* s, const char* text);
// Drives the connection: 0 once it is closed, reset or aborted and every byte received
// before that has been read, else nonzero.
int16_t net_poll(net_socket* s);
// Received bytes waiting (at most 32767). Served from the record's buffer; only an empty
// buffer is filled, by one read of what the host holds.
int16_t net_bytes_ready(net_socket* s);
// Moves the first `n` waiting bytes into `buffer`; returns the count moved. Asked for more
// than is waiting, it waits for the rest (bounded by the socket delay) or the end.
int16_t net_read(net_socket* s, uint8_t* buffer, int16_t n);
// Idle wait for the chat loop: blocks until the connection or the keyboard has input, a
// signal arrives, or a short bound passes. Returns at once when a key is already queued or
// received bytes wait in the record.
void net_idle(net_socket* s);
