// varnel-server: each connection's buffers, without sockets. What it has received and not
// yet handed to the room, what is queued for it, and the room's flow control: while some
// queue is over its half mark nobody is read, so senders go only as fast as readers.
//
// A frame for every member is written once, to the room's part of this round (`shared`);
// each member's output is its own queue followed by the part of `shared` from its `mark`
// on. What a member's send leaves of the shared part is copied to its own queue when the
// round ends, and the shared part starts again empty.
#include <cstring>

#include "server/server.h"

namespace {

// The answers to a connection beyond the limits, before it is closed.
constexpr char ROOM_FULL[] = "ERROR\nthe room is full\n\n";
constexpr char TOO_MANY_WAITING[] = "ERROR\ntoo many connections waiting\n\n";
constexpr long NO_MEMBER = -static_cast<long>(SERVER_QUEUE_MAX) * 4;  // below any member's depth

struct conn {
  bool open = false;
  bool doomed = false;     // to be dropped at the next reap (overflow, error, time out)
  bool finishing = false;  // END answered: send the queue, then close in order
  bool shut = false;       // our side closed; reading and discarding until the peer closes
  bool member = false;     // gets the room's frames
  bool held = false;       // its output was over SERVER_QUEUE_HIGH when last looked at
  bool backlog = false;    // holds complete frames it could not hand on while the room was held
  int64_t held_since = 0;
  int64_t deadline = 0;             // not a member: when it must have joined, or gone
  size_t in_pos = 0, in_len = 0;    // bytes not yet handed to the room are in[in_pos, in_len)
  size_t out_len = 0;               // its own queued bytes are out[0, out_len)
  size_t mark = 0;                  // a member's part of the shared bytes starts here
  char in[SERVER_INPUT_MAX];
  char out[SERVER_QUEUE_MAX];
};

struct conn_state {
  conn slots[SERVER_CONNECTION_MAX];
  int open = 0;             // slots with open set
  int members = 0;          // slots with member set
  int held = 0;             // connections with held set
  bool room_held = false;   // some output is over SERVER_QUEUE_HIGH
  int64_t held_from = 0;    // since when the room is held
  int64_t now = 0;
  long deepest = NO_MEMBER;  // the largest out_len - mark of a member not doomed
  size_t shared_len = 0;
  char shared[SERVER_QUEUE_MAX];
};
conn_state cs;

size_t shared_part(const conn& c) { return c.member ? cs.shared_len - c.mark : 0; }

size_t output(const conn& c) { return c.out_len + shared_part(c); }

void find_deepest() {
  cs.deepest = NO_MEMBER;
  for (const conn& c : cs.slots)
    if (c.member && !c.doomed && static_cast<long>(c.out_len - c.mark) > cs.deepest) cs.deepest = static_cast<long>(c.out_len - c.mark);
}

// Whoever waits to send BEGIN is not read while the room is held: that time is not counted.
void extend_begin_waits(int64_t by) {
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id) {
    conn& c = cs.slots[id];
    if (c.open && !c.finishing && !room_is_member(id)) c.deadline += by;
  }
}

// Brings room_held up to date after a change of any output.
void note_room() {
  bool held = cs.held > 0 || cs.deepest + static_cast<long>(cs.shared_len) > static_cast<long>(SERVER_QUEUE_HIGH);
  if (held == cs.room_held) return;
  cs.room_held = held;
  if (held) cs.held_from = cs.now;
  else extend_begin_waits(cs.now - cs.held_from);
}

void set_held(conn& c, bool held) {
  if (c.held == held) return;
  c.held = held;
  c.held_since = cs.now;
  cs.held += held ? 1 : -1;
}

void update_held(conn& c) { set_held(c, !c.doomed && output(c) > SERVER_QUEUE_HIGH); }

void doom(conn& c) {
  c.doomed = true;
  set_held(c, false);  // what is queued for it no longer matters
  find_deepest();
  note_room();
}

// Moves a member's part of the shared bytes to the end of its own queue.
void own_shared_part(conn& c) {
  size_t n = shared_part(c);
  if (n == 0) return;
  if (c.out_len + n > sizeof c.out) return doom(c);  // cannot happen to one that reads
  std::memcpy(c.out + c.out_len, cs.shared + c.mark, n);
  c.out_len += n;
  c.mark = cs.shared_len;
}

void clear(conn& c) {
  set_held(c, false);
  if (c.open) --cs.open;
  if (c.member) --cs.members;
  c.open = c.doomed = c.finishing = c.shut = c.member = c.backlog = false;
  c.in_pos = c.in_len = c.out_len = c.mark = 0;
}

// Hands the complete frames in c.in to the room, in order, while the room reads.
void take_frames(int id, conn& c) {
  while (!c.doomed && !c.finishing && !cs.room_held) {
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
  c.backlog = cs.room_held && c.in_pos < c.in_len;
}

}  // namespace

void conn_reset() {
  for (conn& c : cs.slots) clear(c);
  cs.shared_len = 0;
  find_deepest();
  note_room();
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

bool conn_has_backlog() {
  if (cs.room_held) return false;
  for (const conn& c : cs.slots)
    if (c.open && !c.doomed && c.backlog) return true;
  return false;
}

bool conn_wants_input(int id) {
  const conn& c = cs.slots[id];
  if (!c.open || c.doomed) return false;
  if (c.shut) return true;
  return !c.finishing && !cs.room_held && c.in_len - c.in_pos < sizeof c.in;
}

bool conn_is_shut(int id) { return cs.slots[id].shut; }

void conn_set_member(int id, bool member) {
  conn& c = cs.slots[id];
  if (!c.open || c.member == member) return;
  if (!member) own_shared_part(c);  // what the room said before it left is still its own
  c.member = member;
  c.mark = cs.shared_len;
  cs.members += member ? 1 : -1;
  find_deepest();
  note_room();
}

void conn_send(int id, const char* bytes, size_t n) {
  conn& c = cs.slots[id];
  if (!c.open || c.doomed || c.shut) return;
  own_shared_part(c);  // it comes after what the room has said so far
  if (c.doomed) return;
  if (c.out_len + n > sizeof c.out) return doom(c);  // cannot happen to one that reads
  std::memcpy(c.out + c.out_len, bytes, n);
  c.out_len += n;
  if (c.member && static_cast<long>(c.out_len - c.mark) > cs.deepest) cs.deepest = static_cast<long>(c.out_len - c.mark);
  update_held(c);
  note_room();
}

void conn_send_members(const char* bytes, size_t n, int except) {
  conn* skip = except >= 0 && cs.slots[except].member ? &cs.slots[except] : nullptr;
  if (skip) own_shared_part(*skip);
  if (cs.shared_len + n > sizeof cs.shared) conn_end_round();  // cannot happen (see SERVER_QUEUE_HIGH)
  std::memcpy(cs.shared + cs.shared_len, bytes, n);
  cs.shared_len += n;
  if (skip) {
    skip->mark = cs.shared_len;
    find_deepest();
  }
  note_room();
}

void conn_finish(int id) {
  conn& c = cs.slots[id];
  c.finishing = true;
  c.deadline = cs.now + SERVER_LINGER_MS;
}

size_t conn_output(int id, conn_part parts[2]) {
  const conn& c = cs.slots[id];
  bool live = c.open && !c.doomed;
  parts[0] = {c.out, live ? c.out_len : 0};
  parts[1] = {cs.shared + c.mark, live ? shared_part(c) : 0};
  return parts[0].len + parts[1].len;
}

void conn_sent(int id, size_t n) {
  conn& c = cs.slots[id];
  size_t own = n < c.out_len ? n : c.out_len;
  // What is left moves to the front, so a queue touches only as much memory as it holds.
  std::memmove(c.out, c.out + own, c.out_len - own);
  c.out_len -= own;
  c.mark += n - own;
  update_held(c);  // the room as a whole is looked at again when the round ends
}

void conn_end_round() {
  for (conn& c : cs.slots) {
    if (c.open && !c.doomed) own_shared_part(c);
    c.mark = 0;
  }
  cs.shared_len = 0;
  for (conn& c : cs.slots) update_held(c);
  find_deepest();
  note_room();
}

bool conn_take_shut(int id) {
  conn& c = cs.slots[id];
  if (!c.open || c.doomed || !c.finishing || c.shut || output(c) > 0) return false;
  c.shut = true;
  return true;
}

void conn_lost(int id) { doom(cs.slots[id]); }

bool conn_open(int id) { return cs.slots[id].open; }

bool conn_doomed(int id) { return cs.slots[id].open && cs.slots[id].doomed; }

void conn_drop(int id) {
  clear(cs.slots[id]);
  find_deepest();
  note_room();
  room_leave(id);
}

// The earliest time connection `id` is to be dropped if nothing changes; -1 for none.
int64_t due(int id) {
  const conn& c = cs.slots[id];
  if (!c.open || c.doomed) return -1;
  int64_t at = c.held ? c.held_since + SERVER_STALL_MS : -1;
  // Time waiting for BEGIN runs only while the room reads.
  bool counts = c.finishing || (!room_is_member(id) && !cs.room_held);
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

bool conn_room_held() { return cs.room_held; }

bool conn_holds_room(int id) {
  const conn& c = cs.slots[id];
  return c.open && !c.doomed && output(c) > SERVER_QUEUE_HIGH;
}
