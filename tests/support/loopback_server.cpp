// Scripted TCP peers on 127.0.0.1: the one-client server, the stalled port, the closed port.
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/clock.h"

namespace {

int remaining(int64_t deadline) {
  int64_t left = deadline - clock_ms();
  return left < 0 ? 0 : static_cast<int>(left);
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A TCP socket bound to 127.0.0.1 on an ephemeral port; its port in *port.
int bound_socket(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback(0);
  socklen_t length = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

void hard_close(int fd) {
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

// Makes `fd` a listener: reusable port, the receive buffer asked for, a backlog of 8.
bool start_listening(int fd, int receive_buffer) {
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (receive_buffer > 0)  // set before listen so that the window is small from the start
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  return listen(fd, 8) == 0;
}

}  // namespace

LoopbackServer::LoopbackServer(int receive_buffer) : receive_buffer_(receive_buffer) {
  listener_ = bound_socket(&port_);
  if (listener_ < 0) return;
  if (!start_listening(listener_, receive_buffer_)) {
    ::close(listener_);
    listener_ = -1;
    port_ = 0;
  }
}

void LoopbackServer::stop_listening() {
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

bool LoopbackServer::listen_again() {
  if (listener_ >= 0) return true;
  if (port_ == 0) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // before bind: the old port's
  sockaddr_in a = loopback(port_);                             // connections may linger
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !start_listening(fd, receive_buffer_)) {
    ::close(fd);
    return false;
  }
  listener_ = fd;
  return true;
}

LoopbackServer::~LoopbackServer() {
  if (client_ >= 0) ::close(client_);
  if (listener_ >= 0) ::close(listener_);
}

bool LoopbackServer::accept(int timeout_ms) {
  if (listener_ < 0 || !wait_for(listener_, POLLIN, timeout_ms)) return false;
  int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return false;
  // Every send leaves at once: without this a frame sent while the one before is not yet
  // acknowledged waits for the client's delayed acknowledgement (some 40 ms), which a
  // test or a benchmark would put down to the client.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (client_ >= 0) ::close(client_);
  client_ = fd;
  pending_.clear();
  fin_ = reset_ = false;
  return true;
}

bool LoopbackServer::send(std::string_view bytes, int timeout_ms) {
  int64_t deadline = clock_ms() + timeout_ms;
  size_t done = 0;
  while (client_ >= 0 && done < bytes.size()) {
    ssize_t w = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!wait_for(client_, POLLOUT, remaining(deadline))) return false;
    } else {
      return false;
    }
  }
  return client_ >= 0;
}

bool LoopbackServer::fill(int timeout_ms) {
  if (client_ < 0 || fin_ || reset_) return false;
  if (!wait_for(client_, POLLIN, timeout_ms)) return false;
  char chunk[65536];
  bool any = false;
  for (;;) {
    ssize_t r = recv(client_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (r > 0) {
      pending_.append(chunk, static_cast<size_t>(r));
      any = true;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return any;
    (r == 0 ? fin_ : reset_) = true;
    return true;
  }
}

std::string LoopbackServer::take(size_t n) {
  if (n > pending_.size()) n = pending_.size();
  std::string out = pending_.substr(0, n);
  pending_.erase(0, n);
  return out;
}

std::string LoopbackServer::read_exact(size_t n, int timeout_ms) {
  int64_t deadline = clock_ms() + timeout_ms;
  while (pending_.size() < n && !fin_ && !reset_ && client_ >= 0) {
    int left = remaining(deadline);
    if (!fill(left) && left == 0) break;
  }
  return take(n);
}

std::string LoopbackServer::read_until(std::string_view terminator, int timeout_ms) {
  int64_t deadline = clock_ms() + timeout_ms;
  for (;;) {
    size_t at = pending_.find(terminator);
    if (at != std::string::npos) return take(at + terminator.size());
    if (fin_ || reset_ || client_ < 0) break;
    int left = remaining(deadline);
    if (!fill(left) && left == 0) break;
  }
  return take(pending_.size());
}

std::string LoopbackServer::read_available(int timeout_ms) {
  if (pending_.empty()) fill(timeout_ms);
  fill(0);
  return take(pending_.size());
}

bool LoopbackServer::expect_closed(int timeout_ms) {
  int64_t deadline = clock_ms() + timeout_ms;
  while (!fin_ && !reset_ && client_ >= 0) {
    int left = remaining(deadline);
    if (!fill(left) && left == 0) break;
  }
  return fin_;
}

bool LoopbackServer::expect_reset(int timeout_ms) {
  int64_t deadline = clock_ms() + timeout_ms;
  while (!reset_ && client_ >= 0) {
    int left = remaining(deadline);
    if (!fin_) {
      if (!fill(left) && left == 0) break;
      continue;
    }
    // After the FIN reads only give end of file; a reset shows as the connection's end
    // (POLLHUP or POLLERR, the socket's state CLOSE).
    pollfd p{client_, 0, 0};
    poll(&p, 1, left);
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(client_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE)
      reset_ = true;
    else if (left == 0)
      break;
  }
  return reset_;
}

void LoopbackServer::close() {
  if (client_ >= 0) shutdown(client_, SHUT_WR);
}

bool LoopbackServer::send_and_close(std::string_view bytes) {
  if (client_ < 0) return false;
  int on = 1;
  setsockopt(client_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);  // held back until the FIN joins them
  bool sent = send(bytes);
  close();
  return sent;
}

void LoopbackServer::reset() {
  if (client_ < 0) return;
  hard_close(client_);
  client_ = -1;
}

LoopbackStalledPort::LoopbackStalledPort() {
  listener_ = bound_socket(&port_);
  if (listener_ < 0 || listen(listener_, 0) != 0) {
    port_ = 0;
    return;
  }
  // With a backlog of 0 the accept queue holds one connection; this one fills it, and the
  // kernel then drops every further SYN (the open sees no answer at all).
  filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port_);
  if (filler_ < 0 || connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) port_ = 0;
}

LoopbackStalledPort::~LoopbackStalledPort() {
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}

LoopbackClosedPort::LoopbackClosedPort() { socket_ = bound_socket(&port_); }

LoopbackClosedPort::~LoopbackClosedPort() {
  if (socket_ >= 0) ::close(socket_);
}
