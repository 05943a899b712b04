// A private tmux server for the benchmarks (its own socket, no configuration file) driven
// through one control-mode client: panes of a fixed size running a command, and their
// screens read with capture-pane over that one connection (no process started per look).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

constexpr long LOOK_GAP_US = 200;  // between two looks at a pane

// One pane, alone in a session of its own.
struct tmux_pane {
  std::string session;
  std::string id;  // "%N"
  pid_t pid = -1;  // the pane's process (the command, which the shell execs)
};

class tmux_server {
 public:
  tmux_server() = default;
  tmux_server(const tmux_server&) = delete;
  tmux_server& operator=(const tmux_server&) = delete;
  ~tmux_server() { stop(); }

  // Starts the server with a resting session and attaches the control client. The client
  // takes no pane output (no-output) and leaves window sizes alone (ignore-size), so it
  // adds no work of its own to what the panes show. Panes get TERM=tmux-256color.
  bool start() {
    name_ = "varnel-bench-" + std::to_string(getpid());
    if (run_tmux({"-f", "/dev/null", "new-session", "-d", "-s", "rest", "-x", "80", "-y", "25"}) != 0) {
      std::fprintf(stderr, "cannot start a tmux server\n");
      return false;
    }
    started_ = true;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    client_ = fork();
    if (client_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      exec_tmux({"-C", "attach-session", "-t", "rest", "-f", "no-output,ignore-size"});
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (client_ < 0 || !answer(nullptr, 10000)) {  // the attach's own empty answer
      std::fprintf(stderr, "cannot attach a tmux control client\n");
      return false;
    }
    std::string path;
    if (!command("display-message -p '#{socket_path}'", &path)) return false;
    socket_path_ = path.substr(0, path.find('\n'));
    return command("set-option -g default-terminal tmux-256color") &&
           command("set-option -g remain-on-exit on");
  }

  // Kills the server (and every pane's process with it).
  void stop() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    to_ = from_ = -1;
    if (started_) run_tmux({"kill-server"});
    if (!socket_path_.empty()) unlink(socket_path_.c_str());  // the server leaves it behind
    started_ = false;
    socket_path_.clear();
    if (client_ > 0) {
      int status;
      waitpid(client_, &status, 0);
      client_ = -1;
    }
  }

  // Runs one tmux command; its output lines (each with '\n') go to *out. False on an
  // error answer or when no answer came within timeout_ms.
  bool command(const std::string& cmd, std::string* out = nullptr, int timeout_ms = 10000) {
    const std::string line = cmd + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    return answer(out, timeout_ms);
  }

  // A session of its own, cols x rows, running `shell_command` (through the shell, which
  // execs a lone command) in `cwd` with `env` ("NAME=value") added.
  bool new_pane(int cols, int rows, const std::string& shell_command, const std::string& cwd,
                const std::vector<std::string>& env, tmux_pane* pane) {
    pane->session = "s" + std::to_string(++sessions_);
    std::string cmd = "new-session -d -P -F '#{pane_id} #{pane_pid}' -s " + pane->session + " -x " +
                      std::to_string(cols) + " -y " + std::to_string(rows) + " -c " + quote(cwd);
    for (const std::string& e : env) cmd += " -e " + quote(e);
    cmd += " " + quote(shell_command);
    std::string out;
    if (!command(cmd, &out)) return false;
    char id[32];
    int pid = -1;
    if (std::sscanf(out.c_str(), "%31s %d", id, &pid) != 2) return false;
    pane->id = id;
    pane->pid = pid;
    return true;
  }

  void kill_pane(const tmux_pane& pane) { command("kill-session -t " + pane.session); }

  // The pane's screen as text, one line per row.
  std::string capture(const tmux_pane& pane) {
    std::string out;
    command("capture-pane -p -t " + pane.id, &out);
    return out;
  }

  // Rows first_row to last_row (0-based) of the pane's screen as text, one line per row.
  std::string capture_rows(const tmux_pane& pane, int first_row, int last_row) {
    std::string out;
    command("capture-pane -p -t " + pane.id + rows_option(first_row, last_row), &out);
    return out;
  }

  // Looks at the pane's screen (rows first_row to last_row, or all of it when first_row
  // < 0) over and over, LOOK_GAP_US after the last look was answered, until `text` is on
  // it. False when not within timeout_ms. The gap spares tmux (and a loaded machine) a
  // watcher that never sleeps, for at most that much on a figure; looking at the few rows
  // where the text must land keeps each look small on a large pane.
  bool wait_for_text(const tmux_pane& pane, const std::string& text, int timeout_ms, int first_row = -1,
                     int last_row = -1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::string look = "capture-pane -p -t " + pane.id + rows_option(first_row, last_row) + "\n";
    std::string out;
    while (std::chrono::steady_clock::now() < end) {
      if (write(to_, look.data(), look.size()) != static_cast<ssize_t>(look.size())) return false;
      if (!answer(&out, timeout_ms)) return false;
      if (out.find(text) != std::string::npos) return true;
      const timespec gap{0, LOOK_GAP_US * 1000};
      nanosleep(&gap, nullptr);
    }
    return false;
  }

 private:
  static std::string rows_option(int first_row, int last_row) {
    if (first_row < 0) return "";
    return " -S " + std::to_string(first_row) + " -E " + std::to_string(last_row);
  }

  static std::string quote(const std::string& s) { return "'" + s + "'"; }  // no ' in our paths

  [[noreturn]] void exec_tmux(const std::vector<std::string>& args) {
    std::vector<std::string> all{"tmux", "-L", name_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("TMUX");
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execvp("tmux", argv.data());
    _exit(127);
  }

  // Runs a tmux client to its end; its exit status.
  int run_tmux(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
      }
      exec_tmux(args);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Reads one line from the control client into *line (without '\n'); bounded.
  bool read_line(std::string* line, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t nl = held_.find('\n');
      if (nl != std::string::npos) {
        line->assign(held_, 0, nl);
        held_.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      const ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) return false;
      held_.append(buf, static_cast<size_t>(n));
    }
  }

  // The next %begin ... %end block (notifications outside blocks are skipped).
  bool answer(std::string* out, int timeout_ms) {
    std::string line;
    if (out) out->clear();
    bool inside = false;
    while (read_line(&line, timeout_ms)) {
      if (!inside) {
        inside = line.rfind("%begin ", 0) == 0;
        if (line.rfind("%exit", 0) == 0) return false;
        continue;
      }
      if (line.rfind("%end ", 0) == 0) return true;
      if (line.rfind("%error ", 0) == 0) return false;
      if (out) *out += line + "\n";
    }
    return false;
  }

  std::string name_;
  std::string socket_path_;
  bool started_ = false;
  pid_t client_ = -1;
  int to_ = -1, from_ = -1;
  std::string held_;
  int sessions_ = 0;
};

}  // namespace bench
