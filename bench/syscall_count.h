// Counts the system calls a running process makes between start() and stop(): with
// `perf stat -e raw_syscalls:sys_enter` (a kernel counter, next to no cost to the process),
// or, where perf cannot count, with `strace -c -f` (exact counts, but it slows the process:
// use it only in runs whose times are not taken).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

class syscall_counter {
 public:
  enum tool_kind { NONE, PERF, STRACE };

  // Picks the tool once: perf when it can count the tracepoint here, else strace.
  // `dir` holds the tools' files.
  explicit syscall_counter(const std::string& dir) : dir_(dir) {
    if (run_quiet({"perf", "stat", "-e", "raw_syscalls:sys_enter", "-x", ",", "true"}) == 0) {
      tool_ = PERF;
    } else if (run_quiet({"strace", "-c", "-o", "/dev/null", "true"}) == 0) {
      tool_ = STRACE;
    }
  }
  syscall_counter(const syscall_counter&) = delete;
  syscall_counter& operator=(const syscall_counter&) = delete;
  ~syscall_counter() { end_tool(); }

  tool_kind tool() const { return tool_; }
  const char* tool_name() const { return tool_ == PERF ? "perf stat" : tool_ == STRACE ? "strace -c" : "none"; }

  // Attaches to `pid`; returns once counting has begun.
  bool start(pid_t pid) {
    end_tool();
    out_ = dir_ + "/syscalls.txt";
    std::remove(out_.c_str());
    const std::string p = std::to_string(pid);
    if (tool_ == PERF) return start_perf(p);
    if (tool_ == STRACE) return start_strace(p);
    return false;
  }

  // Stops counting; the calls counted since start(), -1 on failure.
  long long stop() {
    if (tool_ == PERF && ctl_ >= 0) {
      if (!perf_control("disable")) return -1;
    }
    if (tool_pid_ <= 0) return -1;
    kill(tool_pid_, SIGINT);
    if (!wait_tool(10000)) return -1;
    return tool_ == PERF ? parse_perf() : parse_strace();
  }

 private:
  static int run_quiet(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      exec(args);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  [[noreturn]] static void exec(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  // perf starts with its counter disabled and takes "enable"/"disable" on a control FIFO,
  // answering each on an acknowledgement FIFO: counting starts exactly at the answer.
  bool start_perf(const std::string& pid) {
    const std::string ctl = dir_ + "/perf-ctl", ack = dir_ + "/perf-ack";
    std::remove(ctl.c_str());
    std::remove(ack.c_str());
    if (mkfifo(ctl.c_str(), 0600) != 0 || mkfifo(ack.c_str(), 0600) != 0) return false;
    ack_ = open(ack.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    tool_pid_ = fork();
    if (tool_pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      exec({"perf", "stat", "-e", "raw_syscalls:sys_enter", "-p", pid, "-x", ",", "-o", out_, "-D", "-1",
            "--control", "fifo:" + ctl + "," + ack});
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ctl_ < 0 && std::chrono::steady_clock::now() < end) {
      ctl_ = open(ctl.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until perf opens it
      if (ctl_ < 0) poll(nullptr, 0, 1);
    }
    return ctl_ >= 0 && perf_control("enable");
  }

  bool perf_control(const char* what) {
    const std::string line = std::string(what) + "\n";
    if (write(ctl_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find("ack\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{ack_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      const ssize_t n = read(ack_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got.find("ack\n") != std::string::npos;
  }

  // strace says "Process N attached" on its standard error once it traces the process.
  bool start_strace(const std::string& pid) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    tool_pid_ = fork();
    if (tool_pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err[1], 2);
      exec({"strace", "-c", "-f", "-p", pid, "-o", out_});
    }
    close(err[1]);
    std::string said;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (said.find("attached") == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{err[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = read(err[0], buf, sizeof buf);
      if (n <= 0) break;
      said.append(buf, static_cast<size_t>(n));
    }
    close(err[0]);
    return said.find("attached") != std::string::npos;
  }

  bool wait_tool(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      int status;
      if (waitpid(tool_pid_, &status, WNOHANG) == tool_pid_) {
        tool_pid_ = -1;
        close_fifos();
        return true;
      }
      poll(nullptr, 0, 5);
    }
    return false;
  }

  void end_tool() {
    if (tool_pid_ > 0) {
      kill(tool_pid_, SIGKILL);
      int status;
      waitpid(tool_pid_, &status, 0);
      tool_pid_ = -1;
    }
    close_fifos();
  }

  void close_fifos() {
    if (ctl_ >= 0) close(ctl_);
    if (ack_ >= 0) close(ack_);
    ctl_ = ack_ = -1;
  }

  // "<count>,,raw_syscalls:sys_enter,..." ("<not counted>" when there were none).
  long long parse_perf() const {
    std::ifstream in(out_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("raw_syscalls:sys_enter") == std::string::npos) continue;
      return line[0] == '<' ? 0 : std::atoll(line.c_str());
    }
    return -1;
  }

  // The "total" row: "100.00  seconds  usecs/call  calls  [errors]  total".
  long long parse_strace() const {
    std::ifstream in(out_);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string x; words >> x;) w.push_back(x);
      if (w.size() >= 5 && w.back() == "total") return std::atoll(w[3].c_str());
    }
    return -1;
  }

  std::string dir_;
  tool_kind tool_ = NONE;
  pid_t tool_pid_ = -1;
  int ctl_ = -1, ack_ = -1;
  std::string out_;
};

}  // namespace bench
