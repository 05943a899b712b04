// varnel-server: the poll(2) loop over the listening socket and every connection. Each
// round reads what the room can take, hands it on, then sends each connection everything
// queued for it in one sendmsg(); nothing blocks.
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "server/server.h"

namespace {

// The kernel's send buffer per connection: large enough that a busy round's frames go out
// in one send, fixed so that one that stops reading is found out after a bounded amount
// of data rather than after the kernel's largest buffer.
constexpr int KERNEL_SEND_BUFFER = 524288;
// Reads of a shut connection (whose bytes are discarded) in one round.
constexpr int DISCARD_READS = 16;
// How long accepting rests when the process or the system is out of descriptors: the
// listening socket stays readable, and trying again at once would spin.
constexpr int64_t ACCEPT_REST_MS = 100;

struct loop_state {
  int fd[SERVER_CONNECTION_MAX];
  short ready[SERVER_CONNECTION_MAX];  // poll's revents of this round
  pollfd fds[SERVER_CONNECTION_MAX + 1];
  int slot_of[SERVER_CONNECTION_MAX + 1];  // fds[i] belongs to slot slot_of[i]
  int first = 0;                           // where this round starts reading: turns go round
  int64_t accept_after = 0;                // accepting rests until then
};
loop_state ls;

void accept_all(int listen_fd) {
  for (;;) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) ls.accept_after = clock_ms() + ACCEPT_REST_MS;
      return;
    }
    const char* refusal = nullptr;
    int id = conn_admit(&refusal);
    if (id < 0) {
      send(fd, refusal, std::strlen(refusal), MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      continue;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // frames are small; none waits
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &KERNEL_SEND_BUFFER, sizeof KERNEL_SEND_BUFFER);
    ls.fd[id] = fd;
  }
}

void discard(int id) {
  char sink[4096];
  for (int reads = 0; reads < DISCARD_READS; ++reads) {
    ssize_t n = recv(ls.fd[id], sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) conn_lost(id);
    return;
  }
}

// One read of what the room can take now.
void receive(int id) {
  if (conn_is_shut(id)) return discard(id);
  size_t room;
  char* at = conn_input_space(id, &room);
  ssize_t n = recv(ls.fd[id], at, room, MSG_DONTWAIT);
  if (n > 0) return conn_received(id, static_cast<size_t>(n));
  if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
    conn_lost(id);  // gone without END: the room says LOGOFF
}

// One send of everything queued; once a finishing connection's queue is empty, our side
// is shut and the slot waits for the peer to close.
void flush(int id) {
  conn_part parts[2];
  if (conn_output(id, parts) > 0) {
    iovec iov[2] = {{const_cast<char*>(parts[0].bytes), parts[0].len}, {const_cast<char*>(parts[1].bytes), parts[1].len}};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = 2;
    ssize_t sent = sendmsg(ls.fd[id], &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) conn_sent(id, static_cast<size_t>(sent));
    if (sent < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) conn_lost(id);
  }
  if (conn_take_shut(id)) shutdown(ls.fd[id], SHUT_WR);
}

// Drops doomed connections. Dropping one tells the room, whose LOGOFF may doom others.
void reap() {
  for (bool again = true; again;) {
    again = false;
    for (int id = 0; id < SERVER_CONNECTION_MAX; ++id) {
      if (!conn_doomed(id)) continue;
      close(ls.fd[id]);
      ls.fd[id] = -1;
      ls.ready[id] = 0;  // the slot may be taken again in this round
      conn_drop(id);
      again = true;
    }
  }
}

int gather(int listen_fd, int64_t now, int* timeout) {
  int n = 0;
  bool resting = now < ls.accept_after;
  ls.fds[n] = {listen_fd, static_cast<short>(resting ? 0 : POLLIN), 0};
  ls.slot_of[n++] = -1;
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id) {
    if (!conn_open(id)) continue;
    conn_part parts[2];
    size_t queued = conn_output(id, parts);
    short events = conn_wants_input(id) ? POLLIN : 0;
    // While the room is held only what holds it is waited for: the others' queues go out
    // with it, in the same round, rather than in small rounds of their own.
    if (queued > 0 && (!conn_room_held() || conn_holds_room(id))) events |= POLLOUT;
    ls.fds[n] = {ls.fd[id], events, 0};
    ls.slot_of[n++] = id;
  }
  int64_t next = conn_has_backlog() ? now : conn_next_deadline();
  if (resting && (next < 0 || ls.accept_after < next)) next = ls.accept_after;
  *timeout = next < 0 ? -1 : static_cast<int>(next > now ? next - now : 0);
  return n;
}

// Hands on what poll found, each connection in turn from a starting point that moves on
// every round, so that no connection always has the first say.
void serve() {
  for (int k = 0; k < SERVER_CONNECTION_MAX; ++k) {
    int id = (ls.first + k) % SERVER_CONNECTION_MAX;
    if (!conn_open(id) || conn_doomed(id)) continue;
    conn_take(id);  // frames held back while the room was held
    short r = ls.ready[id];
    if (r & (POLLIN | POLLHUP | POLLERR)) {
      if (conn_wants_input(id))
        receive(id);
      else if (r & (POLLHUP | POLLERR))
        conn_lost(id);  // reported even when not asked for: never left to spin on
    }
  }
  ls.first = (ls.first + 1) % SERVER_CONNECTION_MAX;
}

}  // namespace

int clients_run(int listen_fd) {
  for (int& fd : ls.fd) fd = -1;
  for (;;) {
    int timeout;
    int n = gather(listen_fd, clock_ms(), &timeout);
    if (poll(ls.fds, static_cast<nfds_t>(n), timeout) < 0) {
      if (errno == EINTR) continue;
      std::perror("varnel-server: poll");
      return 1;
    }
    for (int id = 0; id < SERVER_CONNECTION_MAX; ++id) ls.ready[id] = 0;
    for (int i = 1; i < n; ++i) ls.ready[ls.slot_of[i]] = ls.fds[i].revents;
    // Time limits first: what a late connection might still send does not save it.
    conn_set_time(clock_ms());
    conn_expire();
    reap();
    if (ls.fds[0].revents & POLLIN) accept_all(listen_fd);
    serve();
    // Everything queued this round goes out now: one send per connection.
    for (int id = 0; id < SERVER_CONNECTION_MAX; ++id)
      if (conn_open(id) && !conn_doomed(id)) flush(id);
    reap();
    conn_end_round();
    reap();
  }
}
