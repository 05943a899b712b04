// varnel-server: the chat room. Who is in it under which nickname, and the answer to each
// frame a client sends (BEGIN, WHOALL, SAY, NAME, MEMO, END).
#include <cstdio>
#include <cstring>

#include "server/server.h"

namespace {

// ようこそ Varnel チャットへ (welcome to Varnel chat), code page 932.
constexpr char WELCOME[] = "\x82\xE6\x82\xA4\x82\xB1\x82\xBB Varnel \x83\x60\x83\x83\x83\x62\x83\x67\x82\xD6";
// /HELP でコマンド一覧 (/HELP lists the commands), code page 932.
constexpr char NOTICE[] = "/HELP \x82\xC5\x83\x52\x83\x7D\x83\x93\x83\x68\x88\xEA\x97\x97";

struct member {
  bool present = false;  // a connection holds this slot
  bool joined = false;   // it has sent BEGIN and not END
  char name[SERVER_NAME_MAX + 1] = {};
  char memo[SERVER_NAME_MAX + 1] = {};
};

struct room_state {
  member members[SERVER_CONNECTION_MAX];
  int joined = 0;  // members with joined set
  frame_text out;  // the frame being built; one at a time
};
room_state room;

void send_out(int id) { conn_send(id, room.out.bytes, room.out.len); }

// Sends the finished frame in room.out to every joined member but `except` (-1: none).
void broadcast(int except) { conn_send_members(room.out.bytes, room.out.len, except); }

// Builds in room.out the frame `word` with up to two argument lines (null: none).
void build(const char* word, const char* first, const char* second) {
  frame_start(&room.out, word);
  if (first) frame_add(&room.out, first);
  if (second) frame_add(&room.out, second);
  frame_finish(&room.out);
}

void reply(int id, const char* word, const char* line) {
  build(word, line, nullptr);
  send_out(id);
}

const char* first_line(const server_frame* f) { return f->count > 0 ? f->lines[0] : ""; }

// True when a member other than `id` is called `name` (byte for byte).
bool name_held(const char* name, int id) {
  for (int other = 0; other < SERVER_CONNECTION_MAX; ++other)
    if (other != id && room.members[other].joined && std::strcmp(room.members[other].name, name) == 0) return true;
  return false;
}

// Gives `id` the name `asked` (cut to the limit), or when another member holds that, the
// first free of asked_2, asked_3, ... (the name cut between characters to leave room). There
// are never more members than forms to try, so one is free.
void choose_name(int id, const char* asked) {
  char* name = room.members[id].name;
  cp932_copy(name, SERVER_NAME_MAX + 1, asked);
  for (int n = 2; name_held(name, id) && n <= SERVER_MEMBER_MAX + 1; ++n) {
    char suffix[8];
    int len = std::snprintf(suffix, sizeof suffix, "_%d", n);
    size_t keep = cp932_cut(asked, SERVER_NAME_MAX - static_cast<size_t>(len));
    std::memcpy(name, asked, keep);
    std::memcpy(name + keep, suffix, static_cast<size_t>(len) + 1);
  }
}

void on_begin(int id, const server_frame* f) {
  member& m = room.members[id];
  if (m.joined) return reply(id, "ERROR", "already joined");
  if (room.joined >= SERVER_MEMBER_MAX) {
    reply(id, "ERROR", "the room is full");
    return conn_finish(id);
  }
  const char* nick = first_line(f);
  char guest[24];
  std::snprintf(guest, sizeof guest, "guest%d", id + 1);
  choose_name(id, nick[0] != 0 ? nick : guest);
  m.joined = true;
  ++room.joined;
  conn_set_member(id, true);
  build("BEGIN", WELCOME, NOTICE);
  send_out(id);
  // A nickname another member holds: the newcomer is told the form it is known by.
  char asked[SERVER_NAME_MAX + 1];
  cp932_copy(asked, sizeof asked, nick);
  if (nick[0] != 0 && std::strcmp(asked, m.name) != 0) {
    build("NAME", asked, m.name);
    send_out(id);
  }
  build("LOGON", m.name, nullptr);
  broadcast(id);
}

// The member list, in as many WHO frames as it takes for each to fit a client's buffer.
void on_whoall(int id, const server_frame*) {
  frame_start(&room.out, "WHO");
  for (const member& m : room.members) {
    if (!m.joined) continue;
    if (!frame_fits(&room.out, std::strlen(m.name))) {
      frame_finish(&room.out);
      send_out(id);
      frame_start(&room.out, "WHO");
    }
    frame_add(&room.out, m.name);
  }
  frame_finish(&room.out);
  send_out(id);
}

void on_say(int id, const server_frame* f) {
  const char* text = first_line(f);
  if (text[0] == 0) return;  // Enter on an empty line: nothing to tell anyone
  build("SAY", room.members[id].name, text);
  broadcast(-1);
}

void on_name(int id, const server_frame* f) {
  char name[SERVER_NAME_MAX + 1];
  cp932_copy(name, sizeof name, first_line(f));
  if (name[0] == 0) return reply(id, "ERROR", "NAME needs a new name");
  if (name_held(name, id)) return reply(id, "ERROR", "that nickname is in use");
  member& m = room.members[id];
  build("NAME", m.name, name);
  broadcast(-1);
  cp932_copy(m.name, sizeof m.name, name);
}

void on_memo(int id, const server_frame* f) {
  cp932_copy(room.members[id].memo, sizeof room.members[id].memo, first_line(f));
  reply(id, "OK", "memo saved");
}

void on_end(int id, const server_frame*) {
  reply(id, "END", nullptr);
  room_leave(id);
  conn_finish(id);
}

struct command {
  const char* word;
  void (*handle)(int id, const server_frame* f);
  bool needs_join;
};
const command COMMANDS[] = {
    {"BEGIN", on_begin, false}, {"WHOALL", on_whoall, true}, {"SAY", on_say, true},
    {"NAME", on_name, true},    {"MEMO", on_memo, true},     {"END", on_end, false},
};

}  // namespace

void room_reset() {
  for (member& m : room.members) m = member{};
  room.joined = 0;
}

void room_enter(int id) { room.members[id] = member{true}; }

void room_leave(int id) {
  member& m = room.members[id];
  if (m.joined) {
    m.joined = false;
    --room.joined;
    conn_set_member(id, false);
    build("LOGOFF", m.name, nullptr);
    broadcast(id);
  }
  m = member{};
}

void room_frame(int id, const server_frame* f) {
  if (!room.members[id].present) return;
  for (const command& c : COMMANDS) {
    if (std::strcmp(f->word, c.word) != 0) continue;
    if (c.needs_join && !room.members[id].joined) return reply(id, "ERROR", "send BEGIN first");
    return c.handle(id, f);
  }
  reply(id, "ERROR", "unknown command");
}

bool room_is_member(int id) { return room.members[id].joined; }

int room_members() { return room.joined; }
