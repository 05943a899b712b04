// Helpers of the end-to-end tests: where the built programs are, a TCP client on 127.0.0.1
// with bounded waits, and varnel-server run as a process (scratch folders come from
// tests/support).
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"

namespace e2e {

inline std::string binary(const char* name) { return std::string(VARNEL_BINARY_DIR) + "/" + name; }

// A client connection to 127.0.0.1 with bounded reads; frames are read up to their LF LF.
struct tcp_client {
  int fd = -1;
  std::string held;  // received, not yet handed out
  bool eof = false;  // the peer closed or reset

  tcp_client() = default;
  tcp_client(const tcp_client&) = delete;
  tcp_client& operator=(const tcp_client&) = delete;
  ~tcp_client() { close_now(); }

  // receive_buffer > 0 shrinks the socket's receive buffer (set before connecting).
  bool connect_to(uint16_t port, int receive_buffer = 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void close_now() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool send(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads what arrives within timeout_ms (until the first arrival); false when nothing came.
  bool pump(int timeout_ms) {
    if (eof) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
      eof = true;
      return false;
    }
    held.append(buf, static_cast<size_t>(n));
    return true;
  }
  // The next frame, LF LF included; "" when none came within timeout_ms.
  std::string frame(int timeout_ms = 5000) {
    int64_t end = clock_ms() + timeout_ms;
    for (;;) {
      size_t p = held.find("\n\n");
      if (p != std::string::npos) {
        std::string f = held.substr(0, p + 2);
        held.erase(0, p + 2);
        return f;
      }
      int64_t left = end - clock_ms();
      if (left <= 0 || eof) return "";
      pump(static_cast<int>(left));
    }
  }
  // True when the peer closes (or resets) the connection within timeout_ms; what it sent
  // before that stays in `held`.
  bool closed(int timeout_ms = 5000) {
    int64_t end = clock_ms() + timeout_ms;
    while (!eof) {
      int64_t left = end - clock_ms();
      if (left <= 0) return false;
      pump(static_cast<int>(left));
    }
    return true;
  }
};

// varnel-server started on a free port; stopped (SIGTERM) at the end.
struct server_process {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string first_line;

  bool start(const std::vector<std::string>& args = {"0"}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::vector<std::string> all{binary("varnel-server")};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    int64_t end = clock_ms() + 10000;
    char c;
    while (clock_ms() < end) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(end - clock_ms())) <= 0) break;
      if (read(out[0], &c, 1) != 1) break;
      if (c == '\n') break;
      first_line += c;
    }
    close(out[0]);
    size_t colon = first_line.rfind(':');
    if (first_line.rfind("listening on 127.0.0.1:", 0) != 0 || colon == std::string::npos) return false;
    port = static_cast<uint16_t>(std::atoi(first_line.c_str() + colon + 1));
    return port != 0;
  }
  bool running() const {
    int status;
    return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
  }
  // Exit status after it ended by itself, bounded; -1 when it is still running.
  int wait(int timeout_ms) {
    int64_t end = clock_ms() + timeout_ms;
    for (;;) {
      int status;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (clock_ms() >= end) return -1;
      pollfd none{-1, 0, 0};
      poll(&none, 0, 10);  // a bounded wait for the child to end
    }
  }
  ~server_process() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
    }
  }
};

}  // namespace e2e
