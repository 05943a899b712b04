// varnel-server: each connection's buffers, without sockets. What it has received and not
// yet handed to the room, what is queued for it, and the room's flow control: while some
// queue is over its half mark nobody is read, so senders go only as fast as readers.
#include <cstring>

#include "server/server.h"

namespace {

// The answers to a connection beyond the limits, before it is closed.
constexpr char ROOM_FULL[] = "ERROR\nthe room is full\n\n";
constexpr char TOO_MANY_WAITING[] = "ERROR\ntoo many connections waiting\n\n";

struct conn {
  bool open = false;
  bool doomed = false;     // to be dropped at the next reap (overflow, error, time out)
  bool finishing = false;  // END answered: send the queue, then close in order
  bool shut = false;       // our side closed; reading and discarding until the peer closes
  bool held = false;       // its queue is over SERVER_QUEUE_HIGH
  int64_t held_since = 0;
  int64_t deadline = 0;             // not a member: when it must have joined, or gone
  size_t in_pos = 0, in_len = 0;    // bytes not yet handed to the room are in[in_pos, in_len)
  size_t out_len = 0;               // queued bytes are out[0, out_len)
  char in[SERVER_INPUT_MAX];
  char out[SERVER_QUEUE_MAX];
};

struct conn_state {
  conn slots[SERVER_CONNECTION_MAX];
  int open = 0;             // slots with open set
  int held = 0;             // connections whose queue is over SERVER_QUEUE_HIGH
  int64_t held_from = 0;    // since when the room is held
  int64_t now = 0;
};
conn_state cs;


// Whoever waits to send BEGIN is not read while the room is held: that time is not counted.
void extend_begin_waits(int64_t by) {
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id) {
    conn& c = cs.slots[id];
    if (c.open && !c.finishing && !room_is_member(id)) c.deadline += by;
  }
}

void set_held(conn& c, bool held) {
  if (c.held == held) return;
  c.held = held;
  c.held_since = cs.now;
  cs.held += held ? 1 : -1;
  if (held && cs.held == 1) cs.held_from = cs.now;
  if (!held && cs.held == 0) extend_begin_waits(cs.now - cs.held_from);
}



void doom(conn& c) {
  c.doomed = true;
  set_held(c, false);  // what is queued for it no longer matters
}

void clear(conn& c) {
  set_held(c, false);
  if (c.open) --cs.open;
  c.open = c.doomed = c.finishing = c.shut = false;
  c.in_pos = c.in_len = c.out_len = 0;
}

// Hands the complete frames in c.in to the room, in order, while the room reads.
void take_frames(int id, conn& c) {
  while (!c.doomed && !c.finishing && cs.held == 0) {
    c.in_pos += frame_skip_blanks(c.in + c.in_pos, c.in_len - c.in_pos);
    size_t left = c.in_len - c.in_pos;
    server_frame f;
    // A frame ends within its first SERVER_FRAME_MAX bytes or never fits a client.
    size_t used = frame_take(c.in + c.in_pos, left < SERVER_FRAME_MAX ? left : SERVER_FRAME_MAX, &f);
    if (used == 0) {
      if (left >= SERVER_FRAME_MAX) doom(c);
      break;
    }
    c.in_pos += used;
    room_frame(id, &f);
  }
  if (c.doomed || c.finishing) c.in_pos = c.in_len;  // nothing more is handled from it
  if (c.in_pos == c.in_len) c.in_pos = c.in_len = 0;
}

}  // namespace

void conn_reset() {
  for (conn& c : cs.slots) clear(c);
  room_reset();
}

void conn_set_time(int64_t now_ms) { cs.now = now_ms; }

int conn_admit(const char** refusal) {
  int members = room_members();
  *refusal = members >= SERVER_MEMBER_MAX ? ROOM_FULL : cs.open - members >= SERVER_PENDING_MAX ? TOO_MANY_WAITING : nullptr;
  if (*refusal) return -1;
  int free = 0;  // members and the others are within their limits: a slot is free
  while (cs.slots[free].open) ++free;
  conn& c = cs.slots[free];
  clear(c);
  c.open = true;
  ++cs.open;
  c.deadline = cs.now + SERVER_BEGIN_MS;
  room_enter(free);
  return free;
}

char* conn_input_space(int id, size_t* room) {
  conn& c = cs.slots[id];
  if (c.in_pos > 0) {
    std::memmove(c.in, c.in + c.in_pos, c.in_len - c.in_pos);
    c.in_len -= c.in_pos;
    c.in_pos = 0;
  }
  *room = sizeof c.in - c.in_len;
  return c.in + c.in_len;
}

void conn_received(int id, size_t n) {
  conn& c = cs.slots[id];
  c.in_len += n;
  take_frames(id, c);
}

void conn_take(int id) {
  conn& c = cs.slots[id];
  if (c.open && c.in_pos < c.in_len) take_frames(id, c);
}

bool conn_wants_input(int id) {
  const conn& c = cs.slots[id];
  if (!c.open || c.doomed) return false;
  if (c.shut) return true;
  return !c.finishing && cs.held == 0 && c.in_len - c.in_pos < sizeof c.in;
}

bool conn_is_shut(int id) { return cs.slots[id].shut; }

void conn_send(int id, const char* bytes, size_t n) {
  conn& c = cs.slots[id];
  if (!c.open || c.doomed || c.shut) return;
  if (c.out_len + n > sizeof c.out) {
    doom(c);  // cannot happen to a connection that reads (see SERVER_QUEUE_HIGH)
    return;
  }
  std::memcpy(c.out + c.out_len, bytes, n);
  c.out_len += n;
  if (c.out_len > SERVER_QUEUE_HIGH) set_held(c, true);
}

void conn_finish(int id) {
  conn& c = cs.slots[id];
  c.finishing = true;
  c.deadline = cs.now + SERVER_LINGER_MS;
}

const char* conn_output(int id, size_t* n) {
  const conn& c = cs.slots[id];
  *n = c.open && !c.doomed ? c.out_len : 0;
  return c.out;
}

void conn_sent(int id, size_t n) {
  conn& c = cs.slots[id];
  // What is left moves to the front, so a queue touches only as much memory as it holds.
  std::memmove(c.out, c.out + n, c.out_len - n);
  c.out_len -= n;
  if (c.out_len <= SERVER_QUEUE_HIGH) set_held(c, false);
}

bool conn_take_shut(int id) {
  conn& c = cs.slots[id];
  if (!c.open || c.doomed || !c.finishing || c.shut || c.out_len > 0) return false;
  c.shut = true;
  return true;
}

void conn_lost(int id) { doom(cs.slots[id]); }

bool conn_open(int id) { return cs.slots[id].open; }

bool conn_doomed(int id) { return cs.slots[id].open && cs.slots[id].doomed; }

void conn_drop(int id) {
  clear(cs.slots[id]);
  room_leave(id);
}

// The earliest time connection `id` is to be dropped if nothing changes; -1 for none.
int64_t due(int id) {
  const conn& c = cs.slots[id];
  if (!c.open || c.doomed) return -1;
  int64_t at = c.held ? c.held_since + SERVER_STALL_MS : -1;
  // Time waiting for BEGIN runs only while the room reads.
  bool counts = c.finishing || (!room_is_member(id) && cs.held == 0);
  if (counts && (at < 0 || c.deadline < at)) at = c.deadline;
  return at;
}

void conn_expire() {
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id) {
    int64_t at = due(id);
    if (at >= 0 && at <= cs.now) doom(cs.slots[id]);
  }
}

int64_t conn_next_deadline() {
  int64_t next = -1;
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id) {
    int64_t at = due(id);
    if (at >= 0 && (next < 0 || at < next)) next = at;
  }
  return next;
}

bool conn_room_held() { return cs.held > 0; }
