// varnel-server: the epoll loop over the listening socket and every connection. Each round
// reads what arrived (one read per connection), hands the room what each may hand on, then
// sends each connection everything queued for it in one sendmsg(); nothing blocks. Each
// connection is registered once, edge-triggered: the loop keeps what epoll has said (it can
// be read, its kernel buffer has room) until a read or a send finds otherwise, so the set
// never changes while it lives.
#include <errno.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "server/server.h"

namespace {

// The kernel's send buffer per connection: far more than a round's frames for one member,
// fixed so that one that stops reading is found out after a bounded amount of data (and
// what the kernel holds ahead of a frame stays small).
constexpr int KERNEL_SEND_BUFFER = 131072;
// Reads of a shut connection (whose bytes are discarded) in one round.
constexpr int DISCARD_READS = 16;
// How long accepting rests when the process or the system is out of descriptors: the
// listening socket stays readable, and trying again at once would spin.
constexpr int64_t ACCEPT_REST_MS = 100;
// Connections accepted in one round: the ones already in are read between batches.
constexpr int ACCEPT_BATCH = 16;
// Connections put out of a full waiting area, held (not read) until their own time to send
// BEGIN runs out and closed then, as they would have been: a client that reopens whatever
// closes gets no faster turn by filling the area again.
constexpr int PUT_OUT_MAX = 512;
// How often the kernel's queue of a member over its mark is looked at, to see whether it
// still reads while none of its own queue can follow.
constexpr int64_t READER_LOOK_MS = 250;
constexpr uint32_t LISTEN_TAG = SERVER_CONNECTION_MAX;  // epoll data of the listening socket

struct put_out {
  int fd;
  int64_t close_at;
};

struct loop_state {
  int epoll_fd = -1;
  int listen_fd = -1;
  int fd[SERVER_CONNECTION_MAX];
  bool readable[SERVER_CONNECTION_MAX];      // bytes may wait in the kernel for it
  bool blocked[SERVER_CONNECTION_MAX];       // its last send left bytes: it waits for EPOLLOUT
  uint32_t ready[SERVER_CONNECTION_MAX];     // this round's events
  int kernel_queue[SERVER_CONNECTION_MAX];   // bytes the kernel held unsent for it, last looked at
  int64_t looked_at[SERVER_CONNECTION_MAX];  // when
  bool listening = true;                     // EPOLLIN is registered on the listening socket
  int64_t accept_after = 0;                  // accepting rests until then
  int first = 0;                             // where this round starts: turns go round
  put_out held_out[PUT_OUT_MAX];
  int held_out_count = 0;
  epoll_event events[SERVER_CONNECTION_MAX + 1];
};
loop_state ls;

void set_interest(int fd, uint32_t tag, uint32_t events, int op) {
  epoll_event e{};
  e.events = events;
  e.data.u32 = tag;
  epoll_ctl(ls.epoll_fd, op, fd, &e);
}

void close_put_out(int k) {
  send(ls.held_out[k].fd, SERVER_TOO_MANY_WAITING, sizeof SERVER_TOO_MANY_WAITING - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(ls.held_out[k].fd);
  ls.held_out[k] = ls.held_out[--ls.held_out_count];
}

// Closes the connections put out whose time has come.
void close_put_outs(int64_t now) {
  for (int k = 0; k < ls.held_out_count;)
    if (ls.held_out[k].close_at <= now) close_put_out(k);
    else ++k;
}

// Puts out connection `id`: it is no longer read, and is closed at its own deadline.
void put_out_one(int id) {
  int fd = ls.fd[id];
  epoll_ctl(ls.epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
  if (ls.held_out_count == PUT_OUT_MAX) {
    int oldest = 0;
    for (int k = 1; k < ls.held_out_count; ++k)
      if (ls.held_out[k].close_at < ls.held_out[oldest].close_at) oldest = k;
    close_put_out(oldest);
  }
  ls.held_out[ls.held_out_count++] = {fd, conn_deadline(id)};
  ls.fd[id] = -1;
  ls.readable[id] = false;
  serve_drop(id);
}

// Makes room for a newcomer: the connections conn_evictable names leave the room's slots.
void make_room() {
  for (int id; (id = conn_evictable()) >= 0;) put_out_one(id);
}

void accept_some() {
  for (int n = 0; n < ACCEPT_BATCH; ++n) {
    int fd = accept4(ls.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        ls.accept_after = clock_ms() + ACCEPT_REST_MS;
        ls.listening = false;
        set_interest(ls.listen_fd, LISTEN_TAG, 0, EPOLL_CTL_MOD);
      }
      return;
    }
    make_room();
    const char* refusal = nullptr;
    int id = serve_admit(&refusal);
    if (id < 0) {
      send(fd, refusal, std::strlen(refusal), MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      continue;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // frames are small; none waits
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &KERNEL_SEND_BUFFER, sizeof KERNEL_SEND_BUFFER);
    ls.fd[id] = fd;
    ls.blocked[id] = false;
    ls.readable[id] = true;  // its BEGIN may be there already
    ls.kernel_queue[id] = 0;
    ls.looked_at[id] = 0;
    set_interest(fd, static_cast<uint32_t>(id), EPOLLIN | EPOLLOUT | EPOLLET, EPOLL_CTL_ADD);
  }
}

// A read that took nothing (`n` <= 0): the kernel has no more (EAGAIN), or the connection is
// gone, closed or broken without END (the room says LOGOFF); an interrupted read is tried
// again later.
void read_failed(int id, ssize_t n) {
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ls.readable[id] = false;
  else if (n == 0 || errno != EINTR) conn_lost(id);
}

void discard(int id) {
  char sink[4096];
  for (int reads = 0; reads < DISCARD_READS; ++reads) {
    ssize_t n = recv(ls.fd[id], sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0) continue;
    return read_failed(id, n);
  }
}

// One read of what fits.
void receive(int id) {
  if (conn_is_shut(id)) return discard(id);
  size_t room;
  char* at = conn_input_space(id, &room);
  ssize_t n = recv(ls.fd[id], at, room, MSG_DONTWAIT);
  if (n > 0) {
    if (static_cast<size_t>(n) < room) ls.readable[id] = false;  // the kernel had no more
    return conn_received(id, static_cast<size_t>(n));
  }
  read_failed(id, n);
}

// One send of everything queued; once a finishing connection's queue is empty, our side
// is shut and the slot waits for the peer to close.
void flush(int id) {
  conn_part parts[2];
  size_t queued = conn_output(id, parts);
  if (queued > 0) {
    iovec iov[2] = {{const_cast<char*>(parts[0].bytes), parts[0].len}, {const_cast<char*>(parts[1].bytes), parts[1].len}};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = 2;
    ssize_t sent = sendmsg(ls.fd[id], &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) conn_sent(id, static_cast<size_t>(sent));
    if (sent < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return conn_lost(id);
    ls.blocked[id] = sent < static_cast<ssize_t>(queued);  // the kernel's buffer is full
  }
  if (conn_take_shut(id)) shutdown(ls.fd[id], SHUT_WR);
}

// Drops doomed connections. Dropping one tells the room, whose LOGOFF may doom others.
// True when one was dropped.
bool reap() {
  bool dropped = false;
  for (bool again = true; again;) {
    again = false;
    for (int id = 0; id < SERVER_CONNECTION_MAX; ++id) {
      if (!conn_doomed(id)) continue;
      close(ls.fd[id]);  // which also takes it out of the epoll set
      ls.fd[id] = -1;
      ls.readable[id] = false;
      ls.ready[id] = 0;  // the slot may be taken again in this round
      serve_drop(id);
      again = dropped = true;
    }
  }
  return dropped;
}

// A member over its mark whose kernel buffer is full takes bytes without the buffer
// emptying enough to report it writable: the bytes the kernel holds unsent tell.
void look_at_readers(int64_t now) {
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id) {
    if (!ls.blocked[id] || !conn_over_mark(id) || now - ls.looked_at[id] < READER_LOOK_MS) continue;
    int unsent = 0;
    if (ioctl(ls.fd[id], SIOCOUTQ, &unsent) != 0) continue;
    if (unsent < ls.kernel_queue[id]) conn_reading(id);
    ls.kernel_queue[id] = unsent;
    ls.looked_at[id] = now;
  }
}

// Hands on what epoll found, and what waits from earlier rounds, each connection in turn
// from a starting point that moves on every round, so that none always has the first say.
void serve() {
  for (int k = 0; k < SERVER_CONNECTION_MAX; ++k) {
    int id = (ls.first + k) % SERVER_CONNECTION_MAX;
    if (!conn_open(id) || conn_doomed(id)) continue;
    uint32_t r = ls.ready[id];
    if (r & EPOLLOUT) ls.blocked[id] = false;
    if (r & (EPOLLIN | EPOLLHUP | EPOLLERR)) ls.readable[id] = true;
    bool arrived = false;
    if (ls.readable[id] && conn_wants_input(id)) {
      receive(id);
      arrived = true;
    } else if (r & (EPOLLHUP | EPOLLERR)) {
      conn_lost(id);  // gone while it is not read: never left to be found later
    }
    if (arrived || conn_backlogged(id)) serve_take(id);
  }
  ls.first = (ls.first + 1) % SERVER_CONNECTION_MAX;
}

// How long the next wait may last: until the first deadline, at once when frames wait.
int timeout_ms(int64_t now, bool unsent) {
  if (unsent) return 0;
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id)
    if (ls.readable[id] && conn_wants_input(id)) return 0;  // more waits in the kernel
  int64_t next = conn_next_deadline();
  int64_t soon;
  if (conn_has_backlog(&soon) && (next < 0 || now + soon < next)) next = now + soon;
  for (int k = 0; k < ls.held_out_count; ++k)
    if (next < 0 || ls.held_out[k].close_at < next) next = ls.held_out[k].close_at;
  if (!ls.listening && (next < 0 || ls.accept_after < next)) next = ls.accept_after;
  return next < 0 ? -1 : static_cast<int>(next > now ? next - now : 0);
}

}  // namespace

int clients_run(int listen_fd) {
  for (int& fd : ls.fd) fd = -1;
  ls.listen_fd = listen_fd;
  ls.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (ls.epoll_fd < 0) {
    std::perror("varnel-server: epoll");
    return 1;
  }
  set_interest(listen_fd, LISTEN_TAG, EPOLLIN, EPOLL_CTL_ADD);
  bool unsent = false;  // the last round queued frames after its sends
  for (;;) {
    int n = epoll_wait(ls.epoll_fd, ls.events, SERVER_CONNECTION_MAX + 1, timeout_ms(clock_ms(), unsent));
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("varnel-server: epoll_wait");
      return 1;
    }
    std::memset(ls.ready, 0, sizeof ls.ready);
    bool newcomers = false;
    for (int i = 0; i < n; ++i) {
      uint32_t tag = ls.events[i].data.u32;
      if (tag == LISTEN_TAG) newcomers = true;
      else ls.ready[tag] |= ls.events[i].events;
    }
    int64_t now = clock_ms();
    conn_set_time(now);
    // Time limits first: what a late connection might still send does not save it.
    conn_expire();
    reap();
    close_put_outs(now);
    look_at_readers(now);
    if (!ls.listening && now >= ls.accept_after) {
      ls.listening = true;
      set_interest(listen_fd, LISTEN_TAG, EPOLLIN, EPOLL_CTL_MOD);
    }
    serve();
    reap();  // who left goes out with this round's sends, and leaves room for newcomers
    if (newcomers) accept_some();
    // Everything queued this round goes out now: one send per connection.
    for (int id = 0; id < SERVER_CONNECTION_MAX; ++id)
      if (conn_open(id) && !conn_doomed(id) && !ls.blocked[id]) flush(id);
    unsent = reap();
    conn_end_round();
    unsent = reap() || unsent;
  }
}
