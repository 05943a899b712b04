// varnel-server: each connection's buffers and the room's flow control, without sockets.
// What a connection has received and not yet handed on, what is queued for it, and how much
// it may hand on: a fair share of each round, and while a member that reads is over its
// mark (the room is held) only its allowance, so that floods go at the readers' pace while
// talk goes on. A member that takes nothing for SERVER_DEAF_MS holds nothing.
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
constexpr long NO_MEMBER = -static_cast<long>(SERVER_QUEUE_MAX) * 4;  // below any member's depth
// While the room is held, how often the loop looks again at frames waiting for allowance.
constexpr int64_t ALLOWANCE_LOOK_MS = 10;

struct conn {
  bool open = false;
  bool doomed = false;     // to be dropped at the next reap (overflow, error, time out)
  bool finishing = false;  // END answered: send the queue, then close in order
  bool shut = false;       // our side closed; reading and discarding until the peer closes
  bool member = false;     // gets the room's frames
  bool backlog = false;    // holds complete frames it could not hand on yet
  int64_t since = 0;       // when it was let in: the oldest is put out first
  int64_t deadline = 0;    // not a member: when it must have joined, or gone
  int64_t over_since = -1;  // its queue is over the mark since then; -1 when it is not
  int64_t fed_at = 0;       // when it last took bytes, or had nothing queued to take
  int64_t allowance = SERVER_HELD_ALLOWANCE;  // bytes it may still have sent while the room is held
  int64_t allowance_at = 0;                   // when the allowance was last topped up
  size_t round_in = 0;              // received bytes of the frames it handed on this round
  size_t in_pos = 0, in_len = 0;    // bytes not yet handed on are in[in_pos, in_len)
  size_t out_pos = 0, out_len = 0;  // its own queued bytes are out[out_pos, out_pos + out_len)
  size_t mark = 0;                  // a member's part of the shared bytes starts here
};

// Apart from the connections' records, so that clearing a record touches no buffer page.
struct conn_buffers {
  char in[SERVER_INPUT_MAX];
  char out[SERVER_QUEUE_MAX];
};

struct conn_state {
  conn slots[SERVER_CONNECTION_MAX];
  conn_buffers buffers[SERVER_CONNECTION_MAX];
  int open = 0;      // slots with open set
  int members = 0;   // slots with member set
  int backlogs = 0;  // slots with backlog set
  int64_t now = 0;
  long deepest = NO_MEMBER;  // the largest out_len - mark of a member not doomed (or more)
  int charging = -1;         // the connection whose frame the room is answering
  int64_t budget = SERVER_HELD_BUDGET;  // the room's allowance while it is held
  int64_t budget_at = 0;
  bool due_known = false;  // next_due is up to date
  int64_t next_due = -1;
  size_t shared_len = 0;
  char shared[SERVER_QUEUE_MAX];
};
conn_state cs;

char* in_of(const conn& c) { return cs.buffers[&c - cs.slots].in; }
char* out_of(const conn& c) { return cs.buffers[&c - cs.slots].out; }

size_t shared_part(const conn& c) { return c.member ? cs.shared_len - c.mark : 0; }

size_t output(const conn& c) { return c.out_len + shared_part(c); }

bool over(const conn& c) { return output(c) > SERVER_QUEUE_HIGH; }

bool holds(const conn& c) {
  return c.open && c.member && !c.doomed && over(c) && cs.now - c.fed_at < SERVER_DEAF_MS;
}

// Something a deadline depends on has changed.
void touch() { cs.due_known = false; }

void find_deepest() {
  cs.deepest = NO_MEMBER;
  for (const conn& c : cs.slots)
    if (c.member && !c.doomed && static_cast<long>(c.out_len - c.mark) > cs.deepest) cs.deepest = static_cast<long>(c.out_len - c.mark);
}

bool room_held() {
  if (cs.deepest + static_cast<long>(cs.shared_len) <= static_cast<long>(SERVER_QUEUE_HIGH)) return false;  // nobody over
  for (const conn& c : cs.slots)
    if (holds(c)) return true;
  return false;
}

// An allowance of `rate` bytes a second, at most as many, brought up to the present.
void top_up(int64_t* allowance, int64_t* at, int64_t rate) {
  int64_t gained = (cs.now - *at) * rate / 1000;
  if (gained <= 0) return;
  *allowance = *allowance + gained < rate ? *allowance + gained : rate;
  *at = cs.now;
}

// `n` bytes queued for members while the room answers a frame: while the room is held they
// come out of the sender's and the room's allowances.
void charge(size_t n) {
  if (cs.charging < 0 || !room_held()) return;
  cs.slots[cs.charging].allowance -= static_cast<int64_t>(n);
  cs.budget -= static_cast<int64_t>(n);
}

void set_backlog(conn& c, bool backlog) {
  if (c.backlog == backlog) return;
  c.backlog = backlog;
  cs.backlogs += backlog ? 1 : -1;
}

// Notes when the queue of `c` went over its mark, and when it came back under.
void note_over(conn& c) {
  bool is_over = !c.doomed && over(c);
  if (is_over == (c.over_since >= 0)) return;
  c.over_since = is_over ? cs.now : -1;
  touch();
}

void doom(conn& c) {
  c.doomed = true;
  set_backlog(c, false);
  find_deepest();
  touch();
}

// Adds bytes to the end of the own queue of `c`; one whose queue would overflow is doomed.
void append_own(conn& c, const char* bytes, size_t n) {
  if (c.out_len + n > SERVER_QUEUE_MAX) return doom(c);  // cannot happen to one that reads
  char* out = out_of(c);
  if (c.out_pos + c.out_len + n > SERVER_QUEUE_MAX) {
    std::memmove(out, out + c.out_pos, c.out_len);
    c.out_pos = 0;
  }
  std::memcpy(out + c.out_pos + c.out_len, bytes, n);
  c.out_len += n;
}

// Moves a member's part of the shared bytes to the end of its own queue.
void own_shared_part(conn& c) {
  size_t n = shared_part(c);
  if (n == 0) return;
  append_own(c, cs.shared + c.mark, n);
  c.mark = cs.shared_len;
}

// Moves every member's part of the shared bytes to its own queue and empties them.
void own_shared_parts() {
  for (conn& c : cs.slots) {
    if (c.open && !c.doomed) own_shared_part(c);
    c.mark = 0;
  }
  cs.shared_len = 0;
}

void clear(conn& c) {
  set_backlog(c, false);
  if (c.open) --cs.open;
  if (c.member) --cs.members;
  c = conn{};
}

// The earliest time connection `c` is to be dropped if nothing changes; -1 for none.
int64_t due(const conn& c) {
  if (!c.open || c.doomed) return -1;
  int64_t at = c.over_since >= 0 ? c.over_since + SERVER_STALL_MS : -1;
  if (!c.member && (at < 0 || c.deadline < at)) at = c.deadline;
  return at;
}

// True when `c` may hand on a frame now: its share of the round is not used up (the last
// frame may go past it), and while the room is held it has allowance left.
bool may_hand_on(conn& c) {
  if (c.round_in >= SERVER_ROUND_SHARE) return false;
  if (!room_held()) return true;
  top_up(&c.allowance, &c.allowance_at, SERVER_HELD_ALLOWANCE);
  top_up(&cs.budget, &cs.budget_at, SERVER_HELD_BUDGET);
  return c.allowance > 0 && cs.budget > 0;
}

}  // namespace

void conn_reset() {
  for (conn& c : cs.slots) clear(c);
  cs.shared_len = 0;
  cs.charging = -1;
  cs.budget = SERVER_HELD_BUDGET;
  cs.budget_at = cs.now;
  find_deepest();
  touch();
}

void conn_set_time(int64_t now_ms) { cs.now = now_ms; }

int conn_admit(const char** refusal) {
  *refusal = cs.members >= SERVER_MEMBER_MAX ? ROOM_FULL : cs.open - cs.members >= SERVER_PENDING_MAX ? SERVER_TOO_MANY_WAITING : nullptr;
  if (*refusal) return -1;
  int free = 0;  // members and the others are within their limits: a slot is free
  while (cs.slots[free].open) ++free;
  conn& c = cs.slots[free];
  clear(c);
  c.open = true;
  ++cs.open;
  c.since = cs.now;
  c.deadline = cs.now + SERVER_BEGIN_MS;
  c.fed_at = c.allowance_at = cs.now;
  touch();
  return free;
}

int conn_evictable() {
  // Nobody goes for a newcomer to a full room: it is refused anyway.
  if (cs.members >= SERVER_MEMBER_MAX || cs.open - cs.members < SERVER_PENDING_MAX) return -1;
  // The oldest waiting with nothing to hand on, else the oldest waiting, else the oldest finishing.
  int best[3] = {-1, -1, -1};
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id) {
    const conn& c = cs.slots[id];
    if (!c.open || c.member || c.doomed) continue;
    int kind = c.finishing ? 2 : c.backlog ? 1 : 0;
    if (best[kind] < 0 || c.since < cs.slots[best[kind]].since) best[kind] = id;
  }
  for (int id : best)
    if (id >= 0) return id;
  return -1;
}

int64_t conn_deadline(int id) { return cs.slots[id].deadline; }

char* conn_input_space(int id, size_t* room) {
  conn& c = cs.slots[id];
  char* in = in_of(c);
  if (c.in_pos > 0) {
    std::memmove(in, in + c.in_pos, c.in_len - c.in_pos);
    c.in_len -= c.in_pos;
    c.in_pos = 0;
  }
  *room = SERVER_INPUT_MAX - c.in_len;
  return in + c.in_len;
}

void conn_received(int id, size_t n) { cs.slots[id].in_len += n; }

bool conn_next_frame(int id, server_frame* f) {
  cs.charging = -1;
  conn& c = cs.slots[id];
  if (!c.open) return false;
  if (c.doomed || c.finishing || c.shut) c.in_pos = c.in_len;  // nothing more is handled from it
  char* in = in_of(c);
  c.in_pos += frame_skip_blanks(in + c.in_pos, c.in_len - c.in_pos);
  if (c.in_pos == c.in_len) c.in_pos = c.in_len = 0;
  size_t left = c.in_len - c.in_pos;
  if (left == 0) {
    set_backlog(c, false);
    return false;
  }
  if (!may_hand_on(c)) {
    set_backlog(c, true);  // whether a whole frame is there is seen when it may go
    return false;
  }
  // A frame ends within its first SERVER_FRAME_MAX bytes or never fits a client.
  size_t n = frame_take(in + c.in_pos, left < SERVER_FRAME_MAX ? left : SERVER_FRAME_MAX, f);
  if (n == 0) {
    if (left >= SERVER_FRAME_MAX) doom(c);
    set_backlog(c, false);
    return false;
  }
  c.in_pos += n;
  c.round_in += n;
  cs.charging = id;
  set_backlog(c, true);  // until a call finds no complete frame left
  return true;
}

bool conn_has_backlog(int64_t* soon_ms) {
  if (cs.backlogs == 0) return false;
  *soon_ms = room_held() ? ALLOWANCE_LOOK_MS : 0;
  return true;
}

bool conn_backlogged(int id) { return cs.slots[id].backlog; }

bool conn_wants_input(int id) {
  const conn& c = cs.slots[id];
  if (!c.open || c.doomed) return false;
  if (c.shut) return true;
  return !c.finishing && c.in_len - c.in_pos < SERVER_INPUT_MAX;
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
  touch();
}

void conn_send(int id, const char* bytes, size_t n) {
  conn& c = cs.slots[id];
  if (!c.open || c.doomed || c.shut) return;
  own_shared_part(c);  // it comes after what the room has said so far
  if (c.doomed) return;
  if (output(c) == 0) c.fed_at = cs.now;  // there was nothing to take until now
  if (c.member && over(c)) charge(n);
  append_own(c, bytes, n);
  if (c.doomed) return;
  if (c.member && static_cast<long>(c.out_len - c.mark) > cs.deepest) cs.deepest = static_cast<long>(c.out_len - c.mark);
  note_over(c);
}

void conn_send_members(const char* bytes, size_t n, int except) {
  conn* skip = except >= 0 && cs.slots[except].member ? &cs.slots[except] : nullptr;
  if (skip) own_shared_part(*skip);
  if (cs.shared_len + n > sizeof cs.shared) own_shared_parts();  // cannot happen (see SERVER_QUEUE_HIGH)
  charge(n);
  std::memcpy(cs.shared + cs.shared_len, bytes, n);
  cs.shared_len += n;
  if (skip) {
    skip->mark = cs.shared_len;
    find_deepest();
  }
}

void conn_finish(int id) {
  conn& c = cs.slots[id];
  c.finishing = true;
  c.in_pos = c.in_len;
  set_backlog(c, false);
  c.deadline = cs.now + SERVER_LINGER_MS;
  touch();
}

size_t conn_output(int id, conn_part parts[2]) {
  const conn& c = cs.slots[id];
  bool live = c.open && !c.doomed;
  parts[0] = {out_of(c) + c.out_pos, live ? c.out_len : 0};
  parts[1] = {cs.shared + c.mark, live ? shared_part(c) : 0};
  return parts[0].len + parts[1].len;
}

void conn_sent(int id, size_t n) {
  conn& c = cs.slots[id];
  if (n == 0) return;
  size_t own = n < c.out_len ? n : c.out_len;
  c.out_pos += own;
  c.out_len -= own;
  // Back to the front once more has gone than is left: each byte moves at most once on
  // average, and a queue touches no more than twice the memory it has held at once.
  if (c.out_pos > c.out_len) {
    std::memmove(out_of(c), out_of(c) + c.out_pos, c.out_len);
    c.out_pos = 0;
  }
  c.mark += n - own;
  if (c.over_since >= 0) touch();  // when it stops holding the room moves on
  c.fed_at = cs.now;
  note_over(c);
}

bool conn_over_mark(int id) { return cs.slots[id].open && !cs.slots[id].doomed && over(cs.slots[id]); }

void conn_reading(int id) {
  conn& c = cs.slots[id];
  c.fed_at = cs.now;
  touch();
}

void conn_end_round() {
  own_shared_parts();
  for (conn& c : cs.slots) {
    if (!c.open) continue;
    c.round_in = 0;
    if (output(c) == 0) c.fed_at = cs.now;
    note_over(c);
  }
  find_deepest();
}

bool conn_take_shut(int id) {
  conn& c = cs.slots[id];
  if (!c.open || c.doomed || !c.finishing || c.shut || output(c) > 0) return false;
  c.shut = true;
  return true;
}

void conn_lost(int id) {
  if (cs.slots[id].open) doom(cs.slots[id]);
}

bool conn_open(int id) { return cs.slots[id].open; }

bool conn_doomed(int id) { return cs.slots[id].open && cs.slots[id].doomed; }

void conn_drop(int id) {
  clear(cs.slots[id]);
  find_deepest();
  touch();
}

void conn_expire() {
  int64_t next = conn_next_deadline();
  if (next < 0 || next > cs.now) return;
  for (conn& c : cs.slots) {
    int64_t at = due(c);
    if (at >= 0 && at <= cs.now) doom(c);
  }
  touch();  // a time that has come is no deadline any more
}

int64_t conn_next_deadline() {
  if (!cs.due_known) {
    cs.next_due = -1;
    for (const conn& c : cs.slots) {
      int64_t at = due(c);
      // A member over its mark stops holding the room once it has taken nothing for a while.
      if (c.open && !c.doomed && c.member && c.over_since >= 0 && c.fed_at + SERVER_DEAF_MS > cs.now &&
          (at < 0 || c.fed_at + SERVER_DEAF_MS < at))
        at = c.fed_at + SERVER_DEAF_MS;
      if (at >= 0 && (cs.next_due < 0 || at < cs.next_due)) cs.next_due = at;
    }
    cs.due_known = true;
  }
  return cs.next_due;
}

bool conn_room_held() { return room_held(); }

bool conn_holds_room(int id) { return holds(cs.slots[id]); }
