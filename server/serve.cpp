// varnel-server: the connections' buffers and the room together, without sockets. The loop
// (and the tests, and the fuzz target) call these; conn.cpp knows nothing of the room, and
// the room only queues frames on the connections.
#include "server/server.h"

void serve_reset() {
  conn_reset();
  room_reset();
}

int serve_admit(const char** refusal) {
  int id = conn_admit(refusal);
  if (id >= 0) room_enter(id);
  return id;
}

void serve_take(int id) {
  server_frame f;
  while (conn_next_frame(id, &f)) room_frame(id, &f);
}

void serve_drop(int id) {
  room_leave(id);
  conn_drop(id);
}
