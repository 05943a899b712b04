// Helpers of the stack's tests: bounded waits on a condition, and a child process for the
// tests that end the program (break, exit, trace failure); the scratch configuration comes
// from tests/support.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "net/net.h"
#include "base/clock.h"
#include "tests/support/scratch_config.h"

// Calls `done` until it holds or `timeout_ms` passes, waiting between calls for input on
// the record's socket (or at most 20 ms). True when it held.
inline bool wait_until(const net_socket& s, const std::function<bool()>& done, int timeout_ms = 5000) {
  int64_t deadline = clock_ms() + timeout_ms;
  while (!done()) {
    if (clock_ms() >= deadline) return false;
    if (s.fd >= 0) {
      pollfd p{s.fd, POLLIN, 0};
      poll(&p, 1, 20);
    } else {
      poll(nullptr, 0, 20);
    }
  }
  return true;
}

// A forked child running `body` in a session of its own (no controlling terminal, so the
// stack's terminal messages land on its standard error), its standard output and error
// gathered through a pipe. The child ends with exit(0) when `body` returns.
class Child {
 public:
  explicit Child(const std::function<void()>& body) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      body();
      std::exit(0);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Reads the child's output until it contains `text` or the time runs out.
  bool wait_output(std::string_view text, int timeout_ms = 5000) {
    int64_t deadline = clock_ms() + timeout_ms;
    while (output_.find(text) == std::string::npos) {
      int left = static_cast<int>(deadline - clock_ms());
      if (left <= 0 || !read_some(left)) return false;
    }
    return true;
  }
  // Waits for the child's end: true with its wait status when it ended in time.
  bool finish(int* status, int timeout_ms = 10000) {
    int64_t deadline = clock_ms() + timeout_ms;
    for (;;) {
      int left = static_cast<int>(deadline - clock_ms());
      if (left <= 0) return false;
      if (!read_some(left)) break;  // end of output: the child is ending
    }
    for (;;) {
      pid_t r = waitpid(pid_, status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return true;
      }
      if (clock_ms() >= deadline) return false;
      poll(nullptr, 0, 10);
    }
  }
  const std::string& output() const { return output_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string output_;
};
