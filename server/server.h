// varnel-server, the bundled chat server: its limits and the procedures its parts (frames,
// the room, the connections' buffers, the poll loop) offer each other.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/clock.h"  // clock_ms, the one millisecond clock
#include "text/cp932.h"  // cp932_cut: bounded texts never split a double-byte character
#include "wire/wire.h"   // the frame limits every client holds

constexpr int SERVER_MEMBER_MAX = 64;   // members (connections that have sent BEGIN) at once
// Connections not joined (waiting for BEGIN, or finishing) kept at once; beyond them the
// oldest is put out to make room for a newcomer.
constexpr int SERVER_PENDING_MAX = 64;
constexpr int SERVER_CONNECTION_MAX = SERVER_MEMBER_MAX + SERVER_PENDING_MAX;
constexpr size_t SERVER_FRAME_MAX = FRAME_SIZE;  // bytes of one frame, its two final LFs included
constexpr size_t SERVER_INPUT_MAX = 32768;  // received bytes held per connection
constexpr size_t SERVER_QUEUE_MAX = 262144;  // bytes waiting to go out to one connection
// Over this many queued bytes a member that still reads holds the room: the others are then
// read only within their allowances, so senders go as fast as the readers.
constexpr size_t SERVER_QUEUE_HIGH = 65536;
constexpr size_t SERVER_NAME_MAX = NICKNAME_SIZE - 1;  // bytes of a nickname: what the client's buffer holds
constexpr int SERVER_LINE_MAX = FRAME_LINE_MAX;  // argument lines of a received frame kept
// A member's fair share of a round: the frames it hands in within one round, in received
// bytes (at least one frame, so a whole frame always goes).
constexpr size_t SERVER_ROUND_SHARE = 16384;
// While the room is held, each connection may still have this many bytes a second sent to
// the members (bursts of as many), a hundred lines of chat or more: talk goes on, floods wait.
constexpr int64_t SERVER_HELD_ALLOWANCE = 8192;
// ... and the room as a whole this many bytes a second (bursts of as many).
constexpr int64_t SERVER_HELD_BUDGET = 32768;
// A member over the mark that has taken nothing for this long no longer holds the room.
constexpr int64_t SERVER_DEAF_MS = 1000;
constexpr int64_t SERVER_STALL_MS = 10000;  // a member this long over the mark is dropped
constexpr int64_t SERVER_BEGIN_MS = 10000;  // time a new connection has to send BEGIN
constexpr int64_t SERVER_LINGER_MS = 5000;  // time a finishing connection has to go
// What a connection hears when it cannot wait for BEGIN: refused, or put out to make room.
constexpr char SERVER_TOO_MANY_WAITING[] = "ERROR\ntoo many connections waiting\n\n";
static_assert(SERVER_INPUT_MAX >= SERVER_FRAME_MAX, "a whole frame fits the receive buffer");
// The longest answer one frame can bring its sender: the member list, names and frames.
constexpr size_t SERVER_LIST_MAX = SERVER_MEMBER_MAX * (SERVER_NAME_MAX + 1) + 32 * 6;
// What can reach a member's queue once it is over its mark and holds the room: the frame
// that took it over and the one taken last on an allowance (each at most the member list),
// a second of the room's budget and its burst, and a LOGOFF for every member there was or
// joined on that budget. So a member that reads at least the budget a second never overflows.
static_assert(SERVER_QUEUE_MAX - SERVER_QUEUE_HIGH >=
                  2 * SERVER_LIST_MAX + 2 * SERVER_HELD_BUDGET + SERVER_MEMBER_MAX * (SERVER_NAME_MAX + 9) +
                      2 * SERVER_HELD_BUDGET * 10 / 9,
              "a queue over its mark has room for what can still come");

// ---- frame.cpp: frames in bytes ----

// A received frame, split in place: NUL-terminated command word and argument lines.
struct server_frame {
  const char* word;
  int count;  // argument lines kept in lines[], at most SERVER_LINE_MAX
  const char* lines[SERVER_LINE_MAX];
};

// Bytes at the start of buf[0..len) that are LFs between frames (a client's empty
// argument ends its frame early and leaves one): the caller drops them.
size_t frame_skip_blanks(const char* buf, size_t len);
// Finds the frame at the start of buf[0..len) (its end is the first LF LF). 0 when it is
// not complete yet; else splits it in place into *out and returns its length in bytes.
// Lines beyond SERVER_LINE_MAX are consumed and ignored.
size_t frame_take(char* buf, size_t len, server_frame* out);

// A frame being built; never longer than SERVER_FRAME_MAX, so every client can hold it.
struct frame_text {
  char bytes[SERVER_FRAME_MAX];
  size_t len;
};
// Starts a frame with its command word.
void frame_start(frame_text* f, const char* word);
// True when an argument line of `n` bytes still fits whole.
bool frame_fits(const frame_text* f, size_t n);
// Adds an argument line, cut (never inside a double-byte character) to the room left.
// Empty lines cannot be sent (they end a frame) and are skipped.
void frame_add(frame_text* f, const char* line);
// Ends the frame with its empty line.
void frame_finish(frame_text* f);

// ---- conn.cpp: the connections' buffers and the room's flow control, without sockets ----
// Slots 0 to SERVER_CONNECTION_MAX - 1. Times are milliseconds on the clock the caller
// passes to conn_set_time. It calls nothing of the room: serve.cpp hands frames on.

// Forgets every connection.
void conn_reset();
// The time of the round being served.
void conn_set_time(int64_t now_ms);
// Takes a new connection into a free slot and returns it; -1 when it must be refused (the
// room is full), with the frame to send it in *refusal. The caller first puts out the
// connection conn_evictable names, if any.
int conn_admit(const char** refusal);
// When SERVER_PENDING_MAX connections have not joined: the one to put out to make room, the
// oldest that waits for BEGIN (else the oldest finishing); -1 while there is room, and when
// the room is full (the newcomer is refused anyway: nobody goes for it).
int conn_evictable();
// When connection `id` must have sent BEGIN (or gone, when finishing).
int64_t conn_deadline(int id);
// Where received bytes go and how many fit (0: do not read it now).
char* conn_input_space(int id, size_t* room);
// `n` bytes have been written at conn_input_space.
void conn_received(int id, size_t n);
// The next complete frame connection `id` may hand to the room now, split into *f: within
// its share of the round and, while the room is held, its allowance. What the room queues
// until the next call is charged to it. False when there is none (the charge then ends).
bool conn_next_frame(int id, server_frame* f);
// True when some connection holds complete frames it may hand on without waiting for
// anything to arrive; *soon_ms: the longest the loop may wait before looking again.
bool conn_has_backlog(int64_t* soon_ms);
// True when connection `id` holds complete frames it has not handed on.
bool conn_backlogged(int id);
// True when the loop should read connection `id` now.
bool conn_wants_input(int id);
// True while connection `id` has shut its side: what it receives is read and discarded.
bool conn_is_shut(int id);
// Whether connection `id` gets the frames sent to the members (the room says when it joins
// and leaves).
void conn_set_member(int id, bool member);
// Queues a frame for connection `id`; a connection whose queue would overflow is dropped.
void conn_send(int id, const char* bytes, size_t n);
// Queues a frame for every member but `except` (-1: none), in one copy for them all.
void conn_send_members(const char* bytes, size_t n, int except);
// After what is queued for `id` has gone, its connection is closed in order.
void conn_finish(int id);
// What is queued for `id`, in order: parts[0], then parts[1]; returns their length.
struct conn_part {
  const char* bytes;
  size_t len;
};
size_t conn_output(int id, conn_part parts[2]);
// The first `n` queued bytes have gone out.
void conn_sent(int id, size_t n);
// True while the queue of `id` is over SERVER_QUEUE_HIGH.
bool conn_over_mark(int id);
// The peer of `id` has taken bytes the kernel held for it, though none of its queue could
// follow yet: it still reads.
void conn_reading(int id);
// Ends a round of sends: what the members' sends left of the frames for them all is moved
// to their own queues, shares start again. Call after sending to every connection.
void conn_end_round();
// True once, when a finishing connection has sent everything: shut our side now.
bool conn_take_shut(int id);
// The peer has gone, or its socket failed: the connection is dropped at the next reap.
void conn_lost(int id);
// True when slot `id` holds a connection; and when that connection is to be dropped.
bool conn_open(int id);
bool conn_doomed(int id);
// Forgets a dropped connection (its socket already closed; the room told first).
void conn_drop(int id);
// Dooms connections past their time: no BEGIN within SERVER_BEGIN_MS, finished and not gone
// within SERVER_LINGER_MS, over the mark for SERVER_STALL_MS.
void conn_expire();
// The earliest time conn_expire, or the room's hold, has something to do; -1 for none.
int64_t conn_next_deadline();
// True while some member over SERVER_QUEUE_HIGH still reads (has taken something within
// SERVER_DEAF_MS); and whether `id` is such a member.
bool conn_room_held();
bool conn_holds_room(int id);

// ---- room.cpp: the chat room and the protocol ----

// Forgets every member.
void room_reset();
// A connection has been accepted into slot `id`.
void room_enter(int id);
// The connection in slot `id` has ended or been dropped: the others are told if it had joined.
void room_leave(int id);
// Client `id` sent a frame.
void room_frame(int id, const server_frame* f);
// True when the connection in slot `id` has joined (sent BEGIN, not END).
bool room_is_member(int id);
// How many have joined.
int room_members();

// ---- serve.cpp: the connections and the room together, without sockets ----

// Forgets every connection and member.
void serve_reset();
// A new connection (conn_admit), entered in the room; -1 and *refusal as conn_admit.
int serve_admit(const char** refusal);
// Hands the room the frames connection `id` may hand on now.
void serve_take(int id);
// Drops a doomed or put-out connection: the room says who left, the slot is freed.
void serve_drop(int id);

// ---- clients.cpp: the epoll loop over the sockets ----

// Serves the listening socket until the process is stopped. Returns 1 on a fatal error.
int clients_run(int listen_fd);
