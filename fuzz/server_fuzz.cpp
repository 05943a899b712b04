// Fuzz target for varnel-server's frames, room and connection buffers, driven in-process
// without sockets. The input is a script of events, each an op byte and its arguments:
//   0 slot          a client connects           4 slot          the client closes
//   1 slot n bytes  it sends n raw bytes        5 t             t x 100 ms pass
//   2 slot w n arg  it sends frame word w, arg  6               every client reads it all
//   3 slot k        it reads (k + 1) x 64 bytes 7 n             n more clients connect
// (op and slot are taken modulo their ranges). After each event the server takes what it
// can, as a round of its loop would. Checked throughout: every client receives only
// well-formed frames (a known word with its argument lines, LF LF, at most 1024 bytes, no
// NUL), each argument line a fixed text or a client's text, cut if at all between
// characters (a nickname perhaps with a _N of its own); nothing after END; queues within
// their bound and the room held only while a member over its mark holds it; two members
// never of one name; newcomers let in exactly while the room is not full, the oldest
// waiting one put out when the waiting area is full.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "server/server.h"

// The harness's own loops and checks are left out of the coverage the fuzzer follows: it is
// the server's code whose paths count, and the harness runs many times faster uninstrumented.
#define HARNESS __attribute__((no_sanitize("coverage")))

namespace {

constexpr int CLIENTS = SERVER_CONNECTION_MAX + 8;  // more than the server lets in
const char* const WORDS[] = {"BEGIN", "WHOALL", "SAY", "NAME", "MEMO", "END", "say", ""};
// ようこそ Varnel チャットへ and /HELP でコマンド一覧, code page 932, and every reply text.
const char* const FIXED_TEXTS[] = {
    "\x82\xE6\x82\xA4\x82\xB1\x82\xBB Varnel \x83\x60\x83\x83\x83\x62\x83\x67\x82\xD6",
    "/HELP \x82\xC5\x83\x52\x83\x7D\x83\x93\x83\x68\x88\xEA\x97\x97",
    "already joined", "the room is full", "send BEGIN first", "unknown command",
    "NAME needs a new name", "memo saved", "too many connections waiting", "that nickname is in use"};

struct client {
  int id = -1;             // its connection's slot; -1 when not connected
  bool closing = false;    // it has closed its side: what it sent is read first
  bool shut = false;       // the server has closed its side
  bool ended = false;      // END or a refusal received: nothing may follow
  std::string to_server;   // sent, not yet read by the server
  std::string received;    // read from the server, not yet a whole frame
  std::string piece;       // its current line, up to the next LF or NUL
};

struct harness {
  client clients[CLIENTS];
  std::vector<client*> live;         // the connected ones
  int owner[SERVER_CONNECTION_MAX];  // client of each connection slot
  std::set<std::string> texts;       // every line a client has sent, cut at LFs and NULs
  int64_t now = 0;
};
harness h;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "server_fuzz: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

HARNESS void remember_texts(client& c, const std::string& bytes) {
  for (char b : bytes) {
    if (b != '\n' && b != 0) {
      c.piece += b;
      continue;
    }
    h.texts.insert(c.piece);
    c.piece.clear();
  }
}

HARNESS bool is_guest_name(const std::string& s) {
  if (s.rfind("guest", 0) != 0 || s.size() == 5) return false;
  for (size_t i = 5; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A client's line whole or cut between two characters, or a guest's name.
HARNESS bool client_line(const std::string& line) {
  if (is_guest_name(line) || h.texts.count(line)) return true;
  for (auto it = h.texts.lower_bound(line); it != h.texts.end() && it->compare(0, line.size(), line) == 0; ++it)
    if (cp932_cut(it->c_str(), line.size()) == line.size()) return true;
  return false;
}

// A line the server may send: one of its own texts, or a client's line (perhaps a nickname
// made distinct with _N, N from 2 on).
HARNESS bool known_line(const std::string& line) {
  for (const char* t : FIXED_TEXTS)
    if (line == t) return true;
  if (client_line(line)) return true;
  size_t bar = line.rfind('_');
  if (bar == std::string::npos || bar + 1 == line.size() || line[bar + 1] == '0' || line[bar + 1] == '1') return false;
  for (size_t i = bar + 1; i < line.size(); ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return client_line(line.substr(0, bar));
}

// Argument lines each word comes with; -1 for one or more.
HARNESS int lines_of(const std::string& word) {
  static const struct {
    const char* word;
    int lines;
  } arity[] = {{"OK", 1},  {"ERROR", 1}, {"BEGIN", 2},  {"END", 0},  {"WHO", -1},
               {"SAY", 2}, {"LOGON", 1}, {"LOGOFF", 1}, {"NAME", 2}};
  for (const auto& a : arity)
    if (word == a.word) return a.lines;
  fail("a frame with an unknown command word");
}

HARNESS void check_frame(client& c, const std::string& f) {
  check(f.size() <= SERVER_FRAME_MAX, "a frame over 1024 bytes");
  check(f.find('\0') == std::string::npos, "a NUL in a frame");
  check(!c.ended, "a frame after END or a refusal");
  std::vector<std::string> lines;
  for (size_t at = 0, lf; (lf = f.find('\n', at)) < f.size() - 1; at = lf + 1) lines.push_back(f.substr(at, lf - at));
  int want = lines_of(lines[0]);
  int count = static_cast<int>(lines.size()) - 1;
  check(want < 0 ? count >= 1 : count == want, "a frame with the wrong number of lines");
  for (int i = 1; i <= count; ++i) check(known_line(lines[i]), "a line that is no client's text, or cut inside a character");
  if (lines[0] == "WHO") {
    std::set<std::string> names(lines.begin() + 1, lines.end());
    check(names.size() == lines.size() - 1, "two members of one name");
  }
  if (lines[0] == "END" || (lines[0] == "ERROR" && lines[1] == "the room is full")) c.ended = true;
}

HARNESS void take_frames(client& c) {
  size_t at = 0;
  for (size_t end; (end = c.received.find("\n\n", at)) != std::string::npos; at = end + 2)
    check_frame(c, c.received.substr(at, end + 2 - at));
  c.received.erase(0, at);
  check(c.received.size() < SERVER_FRAME_MAX, "a frame that does not end within 1024 bytes");
}

HARNESS void receive(client& c, size_t most) {
  if (c.id < 0) return;
  conn_part parts[2];
  size_t n = conn_output(c.id, parts);
  if (n > most) n = most;
  size_t first = n < parts[0].len ? n : parts[0].len;
  c.received.append(parts[0].bytes, first);
  c.received.append(parts[1].bytes, n - first);
  conn_sent(c.id, n);
  if (conn_take_shut(c.id)) c.shut = true;
  take_frames(c);
}

// Drops doomed connections, as the loop does; a drop's LOGOFF may doom others.
HARNESS void reap() {
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < h.live.size(); ++i) {
      client& c = *h.live[i];
      if (!conn_doomed(c.id)) continue;
      int id = c.id;
      c.id = -1;
      h.live[i--] = h.live.back();
      h.live.pop_back();
      serve_drop(id);
      again = true;
    }
  }
}

// Puts out connection `out`, as the loop does: its client hears nothing more from the room.
HARNESS void put_out(int out) {
  check(!room_is_member(out), "a member put out");
  for (size_t i = 0; i < h.live.size(); ++i) {
    if (h.live[i]->id != out) continue;
    h.live[i]->id = -1;
    h.live[i] = h.live.back();
    h.live.pop_back();
    break;
  }
  serve_drop(out);
}

// Makes room for a newcomer as the loop does.
HARNESS void make_room() {
  reap();  // as the loop does before it accepts
  for (int out; (out = conn_evictable()) >= 0;) put_out(out);
}

HARNESS void connect(client& c) {
  if (c.id >= 0) return;
  make_room();
  int members = room_members(), waiting = static_cast<int>(h.live.size()) - members;
  const char* refusal = nullptr;
  int id = serve_admit(&refusal);
  c = client{};
  if (id < 0) {
    check(members >= SERVER_MEMBER_MAX, "refused below the limits");
    c.received = refusal;
    take_frames(c);
    check(c.received.empty(), "a refusal that is not one frame");
    c.ended = false;
    return;
  }
  check(members < SERVER_MEMBER_MAX && waiting < SERVER_PENDING_MAX, "let in beyond the limits");
  for (const client* l : h.live) check(l->id != id, "a slot given twice");
  c.id = id;
  h.owner[id] = static_cast<int>(&c - h.clients);
  h.live.push_back(&c);
}

// What one round of the loop does with each connection: it reads what fits, and hands
// on what the connection may (held-back frames included).
HARNESS void round() {
  for (client* l : h.live) {
    client& c = *l;
    if (conn_doomed(c.id)) continue;
    if (conn_is_shut(c.id)) c.to_server.clear();  // read and discarded
    while (!c.to_server.empty() && conn_wants_input(c.id) && !conn_is_shut(c.id)) {
      size_t room;
      char* at = conn_input_space(c.id, &room);
      size_t n = c.to_server.size() < room ? c.to_server.size() : room;
      std::memcpy(at, c.to_server.data(), n);
      c.to_server.erase(0, n);
      conn_received(c.id, n);
      serve_take(c.id);
    }
    serve_take(c.id);
    if (c.closing && c.to_server.empty() && conn_wants_input(c.id)) conn_lost(c.id);
  }
  reap();
  conn_end_round();
  reap();
}

HARNESS void check_bounds() {
  bool over = false;
  int members = 0, waiting = 0;
  for (const client* l : h.live) {
    int id = l->id;
    check(conn_open(id) && !conn_doomed(id), "a connection lost without a drop");
    conn_part parts[2];
    size_t n = conn_output(id, parts);
    check(!conn_holds_room(id) || (n > SERVER_QUEUE_HIGH && room_is_member(id)), "a connection said to hold the room wrongly");
    check(n <= SERVER_QUEUE_MAX, "a queue over its bound");
    over = over || conn_holds_room(id);
    members += room_is_member(id);
    waiting += !room_is_member(id);
  }
  check(over == conn_room_held(), "the room held when no member holds it, or not held when one does");
  check(members <= SERVER_MEMBER_MAX && members == room_members(), "members beyond the limit or miscounted");
  check(members + waiting <= SERVER_CONNECTION_MAX, "more connections than slots");
}

struct script {
  const uint8_t* p;
  size_t left;
  uint8_t byte() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  std::string bytes(size_t n) {
    if (n > left) n = left;
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return s;
  }
};

HARNESS void send_bytes(client& c, const std::string& bytes) {
  if (c.id < 0 || c.closing) return;
  remember_texts(c, bytes);
  c.to_server += bytes;
}

void event(script& s) {
  uint8_t op = s.byte() % 8;
  switch (op) {
    case 0: return connect(h.clients[s.byte() % CLIENTS]);
    case 1: {
      client& c = h.clients[s.byte() % CLIENTS];
      size_t n = s.byte();
      return send_bytes(c, s.bytes(n));
    }
    case 2: {
      client& c = h.clients[s.byte() % CLIENTS];
      const char* word = WORDS[s.byte() % (sizeof WORDS / sizeof WORDS[0])];
      size_t n = s.byte();
      return send_bytes(c, std::string(word) + "\n" + s.bytes(n) + "\n\n");
    }
    case 3: {
      client& c = h.clients[s.byte() % CLIENTS];
      return receive(c, (static_cast<size_t>(s.byte()) + 1) * 64);
    }
    case 4: {
      client& c = h.clients[s.byte() % CLIENTS];
      if (c.id >= 0) c.closing = true;
      return;
    }
    case 5:
      h.now += static_cast<int64_t>(s.byte()) * 100;
      conn_set_time(h.now);
      conn_expire();
      return reap();
    case 6:
      for (client* c : h.live) receive(*c, SERVER_QUEUE_MAX);
      return;
    default:  // until n are in, or one is refused
      for (int n = s.byte(), i = 0; n > 0 && i < CLIENTS; ++i) {
        if (h.clients[i].id >= 0) continue;
        connect(h.clients[i]);
        if (h.clients[i].id < 0) return;
        --n;
      }
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  conn_set_time(0);
  serve_reset();
  for (client* c : h.live) *c = client{};
  h.live.clear();
  for (int& o : h.owner) o = -1;
  h.texts.clear();
  h.now = 0;
  script s{data, size};
  while (s.left > 0) {
    event(s);
    round();
    check_bounds();
  }
  // Read to the end: a client still connected holds whole frames only.
  for (int pass = 0; pass < 4; ++pass) {
    for (client* c : h.live) receive(*c, SERVER_QUEUE_MAX);
    round();
  }
  for (const client* c : h.live) {
    conn_part parts[2];
    size_t n = conn_output(c->id, parts);
    if (n == 0) check(c->received.empty(), "half a frame left once everything is read");
  }
  return 0;
}
