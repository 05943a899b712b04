// Benchmark: a flood of 20,000 SAY frames, handed to the kernel in one write by a scripted
// server on 127.0.0.1, to a connected varnel in a tmux pane (80x25, then 200x60), against
// `cat` of the same lines as the client shows them ("[name] text") into an identical pane.
//
// Method. A private tmux server (tmux -L, -f /dev/null, TERM=tmux-256color in the panes).
// "On screen" means in tmux's grid: one control-mode client (no pane output sent to it,
// window sizes left alone) asks capture-pane 0.2 ms after each answer, until the last line,
// which is unique, is there. tmux answers between its reads of the pane, so a look costs it
// one capture of a small screen and adds at most a look and a gap to a figure. (Without the
// gap, or with one of 1 ms, the floor moved less than the machine's noise.)
// - time: from the write of all the frames (for cat: all the lines written at once into the
//   FIFO cat reads, so neither side's start-up is timed) until the last line is on screen.
//   cat waits for more until then: tmux may drop what is still in the terminal when a
//   pane's process ends;
// - CPU: /proc/PID/task/*/schedstat of the varnel (or cat) process before the write and
//   once it has stopped writing after the last line, over the frames (lines);
// - bytes: wchar of /proc/PID/io over the same span: what it wrote to its terminal (varnel
//   sends nothing to the server during the flood; cat's is the size of the lines);
// - system calls: in separate runs (the counter must not touch the timed ones), with perf
//   stat counting raw_syscalls:sys_enter on the process (strace -c where perf cannot).
// Each figure is the median of the runs; varnel and cat runs alternate.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "bench/figures.h"
#include "bench/proc_stats.h"
#include "bench/syscall_count.h"
#include "bench/tmux.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int FRAMES = 20000;
constexpr int NAMES = 16;
constexpr int TIMED_RUNS = 5;    // per side and size
constexpr int COUNTED_RUNS = 3;  // system call counts, per side and size
constexpr int SHOW_MS = 120000;  // bound on the wait for the last line
constexpr int SETTLE_MS = 20;    // no write for this long: the drawing is done
constexpr size_t SEND_BUFFER = 8 << 20;

struct pane_size {
  int cols, rows;
  const char* name;
  const char* cpu_goal;  // us per frame
  const char* time_goal;  // times cat
};
constexpr pane_size SIZES[] = {{80, 25, "80x25", "<=1.5", "1.0"}, {200, 60, "200x60", "<=3.0", "1.5"}};

struct flood_data {
  std::string frames;  // what the server sends
  std::string lines;   // the same, as the client shows them, one per line
  std::string last;    // the last line: no other line holds it
};

flood_data make_flood() {
  flood_data d;
  char name[16], text[64], line[96];
  for (int i = 1; i <= FRAMES; ++i) {
    std::snprintf(name, sizeof name, "user%02d", i % NAMES + 1);
    std::snprintf(text, sizeof text, "flood line %05d of %d", i, FRAMES);
    std::snprintf(line, sizeof line, "[%s] %s", name, text);
    d.frames += std::string("SAY\n") + name + "\n" + text + "\n\n";
    d.lines += std::string(line) + "\n";
    d.last = line;
  }
  return d;
}

struct run_result {
  double ms = 0;
  long long cpu_ns = 0;
  long long bytes = 0;
  long long calls = -1;
};

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The one write, on a thread of its own so that the screen is watched meanwhile; `began`
// is taken just before it.
struct sender {
  std::thread thread;
  clock_type::time_point began;
  bool ok = false;
  void start(int fd, const std::string& bytes) {
    thread = std::thread([this, fd, &bytes] {
      began = clock_type::now();
      ok = write_all(fd, bytes.data(), bytes.size());
    });
  }
  void join() {
    if (thread.joinable()) thread.join();
  }
};

// Waits until `pid` has written nothing for SETTLE_MS (bounded).
void settle(pid_t pid) {
  long long last = bench::proc_written_bytes(pid);
  auto quiet_since = clock_type::now();
  const auto end = quiet_since + std::chrono::seconds(5);
  while (clock_type::now() < end && clock_type::now() - quiet_since < std::chrono::milliseconds(SETTLE_MS)) {
    poll(nullptr, 0, 2);
    const long long now = bench::proc_written_bytes(pid);
    if (now != last) {
      last = now;
      quiet_since = clock_type::now();
    }
  }
}

// The counters before the write and after the last line; the calls when counted.
struct measure {
  long long cpu0 = 0, bytes0 = 0;
  bool counting = false;
  bool begin(pid_t pid, bench::syscall_counter* counter) {
    settle(pid);
    if (counter != nullptr && !(counting = counter->start(pid))) {
      std::fprintf(stderr, "cannot count the system calls of %d with %s\n", pid, counter->tool_name());
      return false;
    }
    cpu0 = bench::proc_cpu_ns(pid);
    bytes0 = bench::proc_written_bytes(pid);
    return cpu0 >= 0 && bytes0 >= 0;
  }
  bool end(pid_t pid, bench::syscall_counter* counter, run_result* r) {
    settle(pid);
    r->cpu_ns = bench::proc_cpu_ns(pid) - cpu0;
    r->bytes = bench::proc_written_bytes(pid) - bytes0;
    if (counting && counter != nullptr) r->calls = counter->stop();
    return !counting || r->calls >= 0;
  }
};

int listen_loopback(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int accept_within(int listener, int timeout_ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return -1;
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  // Room for the whole flood, so that the one write hands all of it to the kernel.
  const int size = static_cast<int>(SEND_BUFFER);
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  return fd;
}

// Reads up to and including the next LF LF (one frame), bounded.
bool read_frame(int fd, int timeout_ms, std::string* frame) {
  frame->clear();
  const auto end = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  char c;
  while (frame->size() < 2 || frame->compare(frame->size() - 2, 2, "\n\n") != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0 || read(fd, &c, 1) != 1) return false;
    *frame += c;
  }
  return true;
}

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// One flood to a connected varnel in a fresh pane.
bool run_varnel(bench::tmux_server& tmux, const pane_size& size, const flood_data& flood,
                bench::syscall_counter* counter, run_result* r) {
  ScratchDir dir;
  dir.write("WATTCP.CFG", "SOCKDELAY = 5\nNAMESERVER = 127.0.0.1\nDOMAINTO = 2\n");
  uint16_t port = 0;
  const int listener = listen_loopback(&port);
  if (listener < 0) return false;
  bench::tmux_pane pane;
  const std::string command = "exec " + e2e::binary("varnel") + " 127.0.0.1 " + std::to_string(port) + " bench";
  bool ok = tmux.new_pane(size.cols, size.rows, command, dir.path(), {"HOME=" + dir.path(), "WATTCP.CFG=" + dir.path()}, &pane);
  const int peer = ok ? accept_within(listener, 10000) : -1;
  std::string frame;
  ok = peer >= 0 && read_frame(peer, 10000, &frame) && frame == "BEGIN\nbench\n\n";
  ok = ok && write_all(peer, "BEGIN\nbench\nready\n\n", 19) && read_frame(peer, 10000, &frame);  // its WHOALL
  ok = ok && tmux.wait_for_text(pane, "ready", 10000);
  if (!ok) std::fprintf(stderr, "varnel did not connect in a %s pane\n%s", size.name, tmux.capture(pane).c_str());
  measure m;
  ok = ok && m.begin(pane.pid, counter);
  sender send;
  if (ok) {
    send.start(peer, flood.frames);
    ok = tmux.wait_for_text(pane, flood.last, SHOW_MS);
    send.join();
    r->ms = ms_since(send.began);
    if (!ok) std::fprintf(stderr, "the last frame did not show in the %s pane\n%s", size.name, tmux.capture(pane).c_str());
    ok = ok && send.ok && m.end(pane.pid, counter, r);
  }
  if (!pane.session.empty()) tmux.kill_pane(pane);
  if (peer >= 0) close(peer);
  close(listener);
  return ok;
}

// The same lines through `cat`, which reads them from a FIFO written all at once.
bool run_cat(bench::tmux_server& tmux, const pane_size& size, const flood_data& flood,
             bench::syscall_counter* counter, run_result* r) {
  ScratchDir dir;
  const std::string fifo = dir.file("lines");
  if (mkfifo(fifo.c_str(), 0600) != 0) return false;
  bench::tmux_pane pane;
  bool ok = tmux.new_pane(size.cols, size.rows, "exec cat " + fifo, dir.path(), {}, &pane);
  int fd = -1;
  const auto end = clock_type::now() + std::chrono::seconds(10);
  while (ok && fd < 0 && clock_type::now() < end) {
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until cat opens it
    if (fd < 0) poll(nullptr, 0, 1);
  }
  ok = ok && fd >= 0 && fcntl(fd, F_SETFL, 0) == 0;
  // A pipe that holds all the lines; where it cannot, the sender's write just takes longer.
  if (ok) fcntl(fd, F_SETPIPE_SZ, static_cast<int>(flood.lines.size()));
  while (ok && bench::proc_state(pane.pid) != 'S' && clock_type::now() < end) poll(nullptr, 0, 1);  // cat waits to read
  measure m;
  ok = ok && m.begin(pane.pid, counter);
  if (!ok) std::fprintf(stderr, "cat did not start in a %s pane\n", size.name);
  sender send;
  if (ok) {
    send.start(fd, flood.lines);
    ok = tmux.wait_for_text(pane, flood.last, SHOW_MS);
    send.join();
    r->ms = ms_since(send.began);
    if (!ok) std::fprintf(stderr, "cat's last line did not show in the %s pane\n", size.name);
    ok = ok && send.ok && m.end(pane.pid, counter, r);
  }
  if (fd >= 0) close(fd);
  if (!pane.session.empty()) tmux.kill_pane(pane);
  return ok;
}

struct side_figures {
  std::vector<double> ms, cpu_us, mb, calls;  // per frame (line) where it says so
};

void note(side_figures* f, const run_result& r) {
  f->ms.push_back(r.ms);
  f->cpu_us.push_back(static_cast<double>(r.cpu_ns) / FRAMES / 1000.0);
  f->mb.push_back(static_cast<double>(r.bytes) / 1e6);
}

}  // namespace

int main() {
  std::printf("flood benchmark: %d SAY frames in one write, varnel in tmux panes against cat (release build)\n",
              FRAMES);
  bench::print_build_note();
  const flood_data flood = make_flood();
  bench::tmux_server tmux;
  if (!tmux.start()) return 1;
  ScratchDir tools;
  bench::syscall_counter counter(tools.path());
  if (counter.tool() == bench::syscall_counter::NONE) {
    std::fprintf(stderr, "neither perf nor strace can count system calls here\n");
    return 1;
  }
  std::printf("frames: %zu bytes; cat's lines: %zu bytes; system calls counted with %s\n", flood.frames.size(),
              flood.lines.size(), counter.tool_name());

  struct size_figures {
    side_figures varnel, cat;
  };
  std::vector<size_figures> all(std::size(SIZES));
  for (size_t s = 0; s < std::size(SIZES); ++s) {
    const pane_size& size = SIZES[s];
    for (int i = 0; i < TIMED_RUNS; ++i) {
      run_result v, c;
      // Alternate which side goes first, so that neither always meets the machine as the other left it.
      const bool ok = i % 2 == 0 ? run_varnel(tmux, size, flood, nullptr, &v) && run_cat(tmux, size, flood, nullptr, &c)
                                 : run_cat(tmux, size, flood, nullptr, &c) && run_varnel(tmux, size, flood, nullptr, &v);
      if (!ok) return 1;
      note(&all[s].varnel, v);
      note(&all[s].cat, c);
      std::printf("%s run %d: varnel %.1f ms, %.2f us CPU per frame, %.2f MB; cat %.1f ms, %.3f us CPU per line, %.2f MB\n",
                  size.name, i + 1, v.ms, all[s].varnel.cpu_us.back(), all[s].varnel.mb.back(), c.ms,
                  all[s].cat.cpu_us.back(), all[s].cat.mb.back());
      std::fflush(stdout);
    }
    for (int i = 0; i < COUNTED_RUNS; ++i) {
      run_result v, c;
      if (!run_varnel(tmux, size, flood, &counter, &v) || !run_cat(tmux, size, flood, &counter, &c)) return 1;
      all[s].varnel.calls.push_back(static_cast<double>(v.calls) / FRAMES);
      all[s].cat.calls.push_back(static_cast<double>(c.calls) / FRAMES);
      std::printf("%s counted run %d: varnel %lld system calls (%.2f per frame), cat %lld (%.4f per line)\n", size.name,
                  i + 1, v.calls, all[s].varnel.calls.back(), c.calls, all[s].cat.calls.back());
      std::fflush(stdout);
    }
  }

  using bench::median;
  char label[128];
  for (size_t s = 0; s < std::size(SIZES); ++s) {
    std::snprintf(label, sizeof label, "flood %s: last frame on screen (vs cat)", SIZES[s].name);
    bench::print_figure(label, median(all[s].varnel.ms), "ms", median(all[s].cat.ms), SIZES[s].time_goal);
  }
  for (size_t s = 0; s < std::size(SIZES); ++s) {
    std::snprintf(label, sizeof label, "flood %s: client CPU per frame (vs cat per line)", SIZES[s].name);
    bench::print_figure(label, median(all[s].varnel.cpu_us), "us", median(all[s].cat.cpu_us), SIZES[s].cpu_goal);
  }
  for (size_t s = 0; s < std::size(SIZES); ++s) {
    std::snprintf(label, sizeof label, "flood %s: bytes to the terminal (vs cat)", SIZES[s].name);
    bench::print_figure(label, median(all[s].varnel.mb), "MB", median(all[s].cat.mb), "1.0");
  }
  for (size_t s = 0; s < std::size(SIZES); ++s) {
    std::snprintf(label, sizeof label, "flood %s: system calls per frame (vs cat per line)", SIZES[s].name);
    bench::print_figure(label, median(all[s].varnel.calls), "calls", median(all[s].cat.calls), "<0.1");
  }
  return 0;
}
