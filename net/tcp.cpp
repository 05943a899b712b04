// The connection record and the net_ operations on it, over one non-blocking IPv4 TCP
// socket. Waits go through net_wait_fds (bounded, break-aware); nothing here allocates.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/net.h"
#include "net/stack.h"
#include "net/trace.h"

namespace {

// The stack's own limit on an open, whatever the caller allows (31 s; tests shorten it).
int64_t open_limit_ms = 31000;

// While the loop is busy, how long a host socket found empty is left unread (ms): new bytes
// are still seen this soon, and a busy pass costs no read that finds nothing.
constexpr int64_t RECEIVE_RECHECK_MS = 10;

const char* const TEXT_REFUSED = "Host refused connection";
const char* const TEXT_RESET = "Remote reset connection";
const char* const TEXT_CLOSE_TIMEOUT = "Connection timed out";

// The error text for a failed open or a broken connection.
const char* text_for(int err) {
  switch (err) {
    case ECONNREFUSED:
    case ECONNRESET:
      return TEXT_RESET;
    case EHOSTUNREACH:
      return "Host Unreachable";
    case ENETUNREACH:
      return "Net Unreachable";
    case ETIMEDOUT:
      return "Timeout, aborting";
    default:
      return TEXT_REFUSED;
  }
}

bool is_connected(const net_socket* s) { return s->state == NET_ESTABLISHED || s->state == NET_CLOSING; }

// Ends the record's socket: a plain close (FIN when still due) or a reset.
void end_socket(net_socket* s, bool with_reset, const char* error) {
  if (s->fd >= 0) {
    net_table_remove(s->fd);
    if (with_reset) net_abort_fd(s->fd);
    else close(s->fd);
  }
  s->fd = -1;
  s->state = NET_GONE;
  if (error != nullptr) s->error = error;
}

// Records why an established connection ended; the first cause found counts.
void note_ending(net_socket* s, net_ending ending) {
  if (s->ending == NET_ENDING_NONE && is_connected(s)) s->ending = ending;
}

// The connection broke under an operation (errno `err`): record and trace it.
void connection_lost(net_socket* s, int err) {
  const char* text = err == ETIMEDOUT ? TEXT_CLOSE_TIMEOUT : text_for(err);
  net_trace_event("lost", s->address, s->port, text);
  note_ending(s, err == ECONNRESET || err == EPIPE ? NET_ENDING_RESET : NET_ENDING_LOST);
  end_socket(s, false, text);
}

// The wait of one pass: until `deadline` (0: none).
int pass_wait(pollfd* p, int64_t deadline) { return net_wait_fds(p, 1, net_remaining_ms(deadline)); }

int16_t wait_established(net_socket* s, int16_t seconds) {
  if (s->state == NET_ESTABLISHED) return 0;
  if (s->state != NET_OPENING) {
    if (s->error == nullptr) s->error = TEXT_REFUSED;
    if (s->open_errno == 0) s->open_errno = ECONNREFUSED;
    return -1;
  }
  int64_t start = clock_ms();
  bool delay_first = seconds > 0 && seconds * 1000 <= open_limit_ms;
  int64_t deadline = delay_first ? start + seconds * 1000 : start + open_limit_ms;
  for (;;) {
    pollfd p{s->fd, POLLOUT, 0};
    int r = pass_wait(&p, deadline);
    if (r < 0) {
      s->open_errno = errno;
      net_trace_event("open failed", s->address, s->port, TEXT_REFUSED);
      end_socket(s, true, TEXT_REFUSED);
      return -1;
    }
    if (r > 0) {
      int err = 0;
      socklen_t length = sizeof err;
      if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
      if (err == 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP))) {
        s->state = NET_ESTABLISHED;
        net_trace_event("established", s->address, s->port, nullptr);
        return 0;
      }
      const char* text = text_for(err);
      s->open_errno = err != 0 ? err : ECONNREFUSED;  // a hang-up without an error: refused
      net_trace_event("open failed", s->address, s->port, text);
      end_socket(s, false, text);
      return -1;
    }
    if (clock_ms() >= deadline) {
      const char* text = delay_first ? "Open timed out" : "Timeout, aborting";
      s->open_errno = ETIMEDOUT;
      net_trace_event("open given up", s->address, s->port, text);
      end_socket(s, true, text);
      return -1;
    }
  }
}

// Reads and drops what is waiting; false once the peer's close or a reset arrived.
bool drop_arrivals(net_socket* s) {
  uint8_t scrap[512];
  for (;;) {
    ssize_t r = recv(s->fd, scrap, sizeof scrap, MSG_DONTWAIT);
    if (r > 0) {
      net_trace_data("dropped", scrap, static_cast<size_t>(r));
      continue;
    }
    if (r == 0) {
      net_trace_event("closed", s->address, s->port, nullptr);
      end_socket(s, false, nullptr);
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    net_trace_event("closed", s->address, s->port, text_for(errno));
    end_socket(s, false, nullptr);
    return false;
  }
}

int16_t wait_gone(net_socket* s, int16_t seconds) {
  if (s->fd < 0 || !is_connected(s)) {
    if (s->fd >= 0) end_socket(s, true, nullptr);  // an open still under way: abandon it
    return 1;
  }
  int64_t deadline = seconds > 0 ? clock_ms() + seconds * 1000 : 0;
  for (;;) {
    pollfd p{s->fd, POLLIN, 0};
    int r = pass_wait(&p, deadline);
    if (r < 0) {
      end_socket(s, true, TEXT_CLOSE_TIMEOUT);
      return -1;
    }
    if (r > 0 && !drop_arrivals(s)) return 1;
    if (deadline != 0 && clock_ms() >= deadline) {
      net_trace_event("reset", s->address, s->port, TEXT_CLOSE_TIMEOUT);
      end_socket(s, true, TEXT_CLOSE_TIMEOUT);
      return -1;
    }
  }
}

// Bytes received and not yet read.
int held(const net_socket* s) { return s->received_to - s->received_from; }

void forget_received(net_socket* s) {
  s->received_from = s->received_to = 0;
  s->drained_ms = 0;
}

// Fills the empty receive buffer with one read of whatever the host holds; returns the bytes
// held. The peer's close or a reset found here ends the connection (with nothing held).
// After a read that found nothing the host is asked again only once a wait saw the socket
// readable (net_idle, net_read) or RECEIVE_RECHECK_MS have passed.
int receive_more(net_socket* s) {
  if (held(s) > 0 || !is_connected(s)) return held(s);
  if (s->drained_ms != 0 && clock_ms() - s->drained_ms < RECEIVE_RECHECK_MS) return 0;
  s->received_from = s->received_to = 0;
  for (;;) {
    ssize_t r = recv(s->fd, s->received, sizeof s->received, MSG_DONTWAIT);
    if (r > 0) {
      net_trace_data("received", s->received, static_cast<size_t>(r));
      s->received_to = static_cast<int>(r);
      s->drained_ms = 0;
      return held(s);
    }
    if (r == 0) {
      net_trace_event("closed by peer", s->address, s->port, nullptr);
      note_ending(s, NET_ENDING_CLOSED);
      end_socket(s, false, nullptr);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      s->drained_ms = clock_ms();
      return 0;
    }
    connection_lost(s, errno);
    return 0;
  }
}

}  // namespace

void net_set_open_limit_ms(int milliseconds) { open_limit_ms = milliseconds; }

int16_t net_open(net_socket* s, uint16_t, uint32_t address, uint16_t port, void*) {
  if (s->fd >= 0) end_socket(s, true, nullptr);  // a record opened again drops its old socket
  forget_received(s);
  s->ending = NET_ENDING_NONE;
  s->state = NET_GONE;
  s->error = nullptr;
  s->open_errno = 0;
  s->address = address;
  s->port = port;
  net_trace_event("open", address, port, nullptr);
  if (address == 0) {  // 0.0.0.0 is no host (the kernel would take it as this machine)
    s->error = TEXT_REFUSED;
    s->open_errno = EADDRNOTAVAIL;
    return 0;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    s->error = TEXT_REFUSED;
    s->open_errno = errno;
    return 0;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a frame goes out in one send
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(address);
  int r;
  do r = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  while (r != 0 && errno == EINTR);
  s->fd = fd;
  net_table_add(fd);
  if (r == 0 || errno == EINPROGRESS) {
    s->state = NET_OPENING;  // the wait reports the outcome, even one known already
    return 1;
  }
  int err = errno;
  const char* text = text_for(err);
  s->open_errno = err;
  end_socket(s, false, text);
  net_trace_event("open failed", address, port, text);
  // An answer from the network (a reset, an ICMP report) is the wait's to report; a host
  // that cannot even send (no route, no address) refuses to begin.
  bool answered = err == ECONNREFUSED || err == ECONNRESET || err == EHOSTUNREACH || err == ETIMEDOUT;
  return answered ? 1 : 0;
}

int16_t net_wait_open(net_socket* s, int16_t seconds, int (*)(), int16_t* status) {
  int16_t result = wait_established(s, seconds);
  if (status != nullptr) *status = result;
  return result;
}

void net_close(net_socket* s) {
  forget_received(s);  // from the close on, arriving data is dropped
  if (s->fd < 0) return;
  if (s->state == NET_ESTABLISHED) {
    net_trace_event("close", s->address, s->port, nullptr);
    if (shutdown(s->fd, SHUT_WR) == 0) {
      s->state = NET_CLOSING;
      return;
    }
    connection_lost(s, errno);
  } else if (s->state == NET_OPENING) {
    net_trace_event("reset", s->address, s->port, "closed while opening");
    end_socket(s, true, nullptr);
  }
}

int16_t net_wait_closed(net_socket* s, int16_t seconds, int (*)(), int16_t* status) {
  int16_t result = wait_gone(s, seconds);
  if (status != nullptr) *status = result;
  return result;
}

const char* net_error_text(const net_socket* s) { return s->error != nullptr ? s->error : ""; }

int net_open_errno(const net_socket* s) { return s->open_errno; }

net_ending net_ending_of(const net_socket* s) { return s->ending; }

int16_t net_send_text(net_socket* s, const char* text) {
  if (text == nullptr || s->state != NET_ESTABLISHED) return 0;
  size_t length = std::strlen(text);
  size_t sent = 0;
  int16_t delay = net_socket_delay();
  int64_t deadline = delay > 0 ? clock_ms() + delay * 1000 : 0;
  while (sent < length) {
    ssize_t r = send(s->fd, text + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      net_trace_data("sent", reinterpret_cast<const uint8_t*>(text + sent), static_cast<size_t>(r));
      sent += static_cast<size_t>(r);
      deadline = delay > 0 ? clock_ms() + delay * 1000 : 0;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{s->fd, POLLOUT, 0};
      int w = net_wait_fds(&p, 1, net_remaining_ms(deadline));
      if (w == 0 && deadline != 0 && clock_ms() >= deadline) {
        // The peer took nothing for a whole socket delay: give the connection up rather
        // than hold the program here for ever.
        net_trace_event("reset", s->address, s->port, "peer stopped reading");
        note_ending(s, NET_ENDING_GIVEN_UP);
        end_socket(s, true, TEXT_CLOSE_TIMEOUT);
        break;
      }
      if (w < 0) {
        connection_lost(s, EIO);
        break;
      }
      continue;
    }
    connection_lost(s, r < 0 ? errno : EPIPE);
    break;
  }
  return static_cast<int16_t>(sent > INT16_MAX ? INT16_MAX : sent);
}

int16_t net_poll(net_socket* s) {
  if (s->state == NET_OPENING) return 1;
  // Bytes received before an end are still the connection's: they are read first.
  if (held(s) > 0) return 1;
  if (!is_connected(s)) return 0;
  receive_more(s);
  return held(s) > 0 || is_connected(s) ? 1 : 0;
}

int16_t net_bytes_ready(net_socket* s) {
  int waiting = receive_more(s);
  return static_cast<int16_t>(waiting > INT16_MAX ? INT16_MAX : waiting);
}

int16_t net_read(net_socket* s, uint8_t* buffer, int16_t n) {
  if (buffer == nullptr || n <= 0) return 0;
  int64_t deadline = -1;  // of a wait for the rest: taken when one is first needed, 0 for none
  int16_t got = 0;
  while (got < n) {
    int take = held(s) < n - got ? held(s) : n - got;
    if (take > 0) {
      std::memcpy(buffer + got, s->received + s->received_from, static_cast<size_t>(take));
      s->received_from += take;
      got = static_cast<int16_t>(got + take);
      continue;
    }
    // Only when asked for more than was waiting: wait for the rest, bounded.
    s->drained_ms = 0;
    if (receive_more(s) > 0) continue;
    if (!is_connected(s)) break;  // the peer's close or a reset: net_poll reports it
    if (deadline < 0) {
      const int16_t delay = net_socket_delay();
      deadline = delay > 0 ? clock_ms() + delay * 1000 : 0;
    }
    pollfd p{s->fd, POLLIN, 0};
    if (net_wait_fds(&p, 1, net_remaining_ms(deadline)) <= 0) break;
    s->drained_ms = 0;
  }
  return got;
}
