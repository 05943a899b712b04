// varnel-server: the connections. One poll(2) loop over the listening socket and every
// client, with a bounded receive buffer and send queue per client; nothing blocks.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "server/server.h"

namespace {

// How long a finished client may take to close its side before it is cut off.
constexpr int64_t linger_ms = 5000;
// The kernel's send buffer per client, fixed so that a client that stops reading is found
// out after a bounded amount of data rather than after the kernel's largest buffer.
constexpr int kernel_send_buffer = 65536;
// The answer to a connection beyond the limit, before it is closed.
constexpr char room_full[] = "ERROR\nthe room is full\n\n";

struct client {
  int fd = -1;
  bool doomed = false;     // to be dropped at the end of this round (queue overflow, error)
  bool finishing = false;  // END answered: send the queue, then close in order
  bool shut = false;       // our side closed; reading and discarding until the peer closes
  int64_t deadline = 0;    // while shut: when to give up waiting for the peer
  size_t in_len = 0;
  size_t out_pos = 0, out_len = 0;  // queued bytes are out[out_pos, out_len)
  char in[server_frame_max];
  char out[server_queue_max];
};

struct clients_state {
  client slots[server_client_max];
  pollfd fds[server_client_max + 1];
  int slot_of[server_client_max + 1];  // fds[i] belongs to slots[slot_of[i]]
};
clients_state cs;

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void close_slot(int id) {
  client& c = cs.slots[id];
  close(c.fd);
  c.fd = -1;
  room_leave(id);
}

void accept_all(int listen_fd) {
  for (;;) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int id = 0;
    while (id < server_client_max && cs.slots[id].fd >= 0) ++id;
    if (id == server_client_max) {
      send(fd, room_full, sizeof room_full - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      continue;
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kernel_send_buffer, sizeof kernel_send_buffer);
    client& c = cs.slots[id];
    c.fd = fd;
    c.doomed = c.finishing = c.shut = false;
    c.in_len = c.out_pos = c.out_len = 0;
    room_enter(id);
  }
}

// Sends what the kernel takes now. Once a finishing client's queue is empty, our side of
// the connection is shut and the slot waits for the peer to close.
void flush(int id) {
  client& c = cs.slots[id];
  while (c.out_pos < c.out_len) {
    ssize_t n = send(c.fd, c.out + c.out_pos, c.out_len - c.out_pos, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c.doomed = true;
      return;
    }
    c.out_pos += static_cast<size_t>(n);
  }
  c.out_pos = c.out_len = 0;
  if (c.finishing && !c.shut) {
    shutdown(c.fd, SHUT_WR);
    c.shut = true;
    c.deadline = now_ms() + linger_ms;
  }
}

// Hands every complete frame in the receive buffer to the room, in order.
void take_frames(int id) {
  client& c = cs.slots[id];
  for (;;) {
    if (c.doomed || c.finishing) {
      c.in_len = 0;
      return;
    }
    size_t skip = frame_skip_blanks(c.in, c.in_len);
    if (skip > 0) {
      std::memmove(c.in, c.in + skip, c.in_len - skip);
      c.in_len -= skip;
    }
    server_frame f;
    size_t used = frame_take(c.in, c.in_len, &f);
    if (used == 0) break;
    room_frame(id, &f);
    std::memmove(c.in, c.in + used, c.in_len - used);
    c.in_len -= used;
  }
  if (c.in_len == sizeof c.in) c.doomed = true;  // a frame longer than any client may send
}

void receive(int id) {
  client& c = cs.slots[id];
  char discard[4096];
  // A bounded number of reads a round, so that one flooding client cannot hold the room up;
  // what is left is read in the next round (poll reports it again).
  for (int reads = 0; reads < 64; ++reads) {
    char* at = c.shut ? discard : c.in + c.in_len;
    size_t room = c.shut ? sizeof discard : sizeof c.in - c.in_len;
    if (room == 0) break;
    ssize_t n = recv(c.fd, at, room, MSG_DONTWAIT);
    if (n == 0) {
      if (c.shut)
        close_slot(id);
      else
        c.doomed = true;  // gone without END: the room says LOGOFF
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c.doomed = true;
      break;
    }
    if (c.shut) continue;
    c.in_len += static_cast<size_t>(n);
    take_frames(id);
    if (c.doomed || c.finishing) break;
  }
}

// Drops doomed clients. Dropping one tells the room, whose LOGOFF may doom others.
void reap() {
  for (bool again = true; again;) {
    again = false;
    for (int id = 0; id < server_client_max; ++id) {
      if (cs.slots[id].fd < 0 || !cs.slots[id].doomed) continue;
      close_slot(id);
      again = true;
    }
  }
}

int gather(int listen_fd, int* timeout) {
  int n = 0;
  int64_t now = now_ms(), next = -1;
  cs.fds[n] = {listen_fd, POLLIN, 0};
  cs.slot_of[n++] = -1;
  for (int id = 0; id < server_client_max; ++id) {
    client& c = cs.slots[id];
    if (c.fd < 0) continue;
    short events = POLLIN;
    if (c.out_pos < c.out_len) events |= POLLOUT;
    cs.fds[n] = {c.fd, events, 0};
    cs.slot_of[n++] = id;
    if (c.shut && (next < 0 || c.deadline < next)) next = c.deadline;
  }
  *timeout = next < 0 ? -1 : static_cast<int>(next > now ? next - now : 0);
  return n;
}

void expire_lingering() {
  int64_t now = now_ms();
  for (int id = 0; id < server_client_max; ++id) {
    client& c = cs.slots[id];
    if (c.fd >= 0 && c.shut && c.deadline <= now) close_slot(id);
  }
}

}  // namespace

void clients_send(int id, const char* bytes, size_t n) {
  client& c = cs.slots[id];
  if (c.fd < 0 || c.doomed || c.shut) return;
  // Written through to the kernel at once: the queue only holds what the kernel would not
  // take, so only a client that has stopped reading can fill it.
  flush(id);
  if (c.doomed) return;
  if (c.out_pos > 0) {
    std::memmove(c.out, c.out + c.out_pos, c.out_len - c.out_pos);
    c.out_len -= c.out_pos;
    c.out_pos = 0;
  }
  if (c.out_len + n > sizeof c.out) {
    c.doomed = true;  // it stopped reading; keeping it would hold the room up
    return;
  }
  std::memcpy(c.out + c.out_len, bytes, n);
  c.out_len += n;
  flush(id);
}

void clients_finish(int id) { cs.slots[id].finishing = true; }

int clients_run(int listen_fd) {
  for (;;) {
    int timeout;
    int n = gather(listen_fd, &timeout);
    if (poll(cs.fds, static_cast<nfds_t>(n), timeout) < 0) {
      if (errno == EINTR) continue;
      std::perror("varnel-server: poll");
      return 1;
    }
    if (cs.fds[0].revents & POLLIN) accept_all(listen_fd);
    for (int i = 1; i < n; ++i) {
      int id = cs.slot_of[i];
      client& c = cs.slots[id];
      if (c.fd != cs.fds[i].fd || cs.fds[i].revents == 0) continue;
      if (cs.fds[i].revents & (POLLIN | POLLHUP | POLLERR)) receive(id);
    }
    // Everything queued this round goes out now, to every client it was queued for.
    for (int id = 0; id < server_client_max; ++id)
      if (cs.slots[id].fd >= 0 && !cs.slots[id].doomed) flush(id);
    reap();
    expire_lingering();
  }
}
