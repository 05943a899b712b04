// Benchmark: a flood of 20,000 SAY frames, handed to the kernel in one write by a scripted
// server on 127.0.0.1, to a connected varnel in a tmux pane, against two floors in
// identical panes: the floor client (bench/floor: the least a full-screen client does)
// fed the same frames, and `cat` of the same lines as the client shows them ("[name]
// text", UTF-8). Panes of 80x25, 200x60 and 400x120; short ASCII texts and 250-byte
// Japanese ones (code page 932 on the wire).
//
// Method. A private tmux server (tmux -L, -f /dev/null, TERM=tmux-256color in the panes).
// "On screen" means in tmux's grid: one control-mode client (no pane output sent to it,
// window sizes left alone) captures the bottom rows of the pane 0.2 ms after each answer,
// until the last line, which is unique, is there. tmux answers between its reads of the
// pane, so a look costs it one capture of three rows and adds at most a look and a gap to
// a figure.
// - time: from the write of all the frames (for cat: all the lines written at once into
//   the FIFO cat reads, so neither side's start-up is timed) until the last line is on
//   screen. cat waits for more until then: tmux may drop what is still in the terminal
//   when a pane's process ends;
// - CPU: /proc/PID/task/*/schedstat of the client (or cat) before the write and once it
//   has stopped writing after the last line, over the frames (lines);
// - bytes: wchar of /proc/PID/io over the same span: what it wrote to its terminal (the
//   clients send nothing to the server during the flood; cat's is the size of the lines);
// - system calls: in separate runs (the counter must not touch the timed ones), with perf
//   stat counting raw_syscalls:sys_enter on the process (strace -c where perf cannot).
// Each figure is the median of the runs; in each round the three sides take turns at
// going first. After the first round of each pane size and text, varnel's window is
// compared with the floor client's, row by row: the floor shows the same rows, or it is
// no floor. The rows that differ are a figure (goal: none), and the log shows them.
// A fourth side, varnel with the example settings file (every setting at its recommended
// value), is judged against varnel without settings: after the timed rounds, the two run in
// pairs, one right after the other (each pair the other way round), so that the machine's
// speed, which drifts over seconds on a shared machine, is nearly the same for both; each
// figure is the median of the pairs' runs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "bench/figures.h"
#include "bench/floor/floor.h"
#include "bench/proc_stats.h"
#include "bench/syscall_count.h"
#include "bench/tmux.h"
#include "text/cp932.h"
#include "text/utf8.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int FRAMES = 20000;
constexpr int NAMES = 16;
constexpr int TIMED_RUNS = 5;    // per side, size and text
constexpr int SETTINGS_PAIRS = 12;  // runs without and with the settings, per size and text
constexpr int COUNTED_RUNS = 3;  // system call counts, per side, size and text
constexpr int SHOW_MS = 120000;  // bound on the wait for the last line
constexpr int SETTLE_MS = 20;    // no write for this long: the drawing is done
constexpr size_t SEND_BUFFER = 8 << 20;

// Goals, against the floor client.
constexpr const char* CPU_GOAL = "2.0";    // client CPU per frame
constexpr const char* BYTES_GOAL = "1.0";  // bytes to the terminal
constexpr const char* CALLS_GOAL = "<0.1";  // system calls per frame, absolute
constexpr const char* SETTINGS_GOAL = "1.1";  // with the example settings, times without

struct pane_size {
  int cols, rows;
  const char* name;
  const char* time_goal;  // last line on screen
};
constexpr pane_size SIZES[] = {{80, 25, "80x25", "1.5"}, {200, 60, "200x60", "1.5"}, {400, 120, "400x120", "2.0"}};

struct flood_data {
  const char* name;    // for the labels
  std::string frames;  // what the server sends
  std::string lines;   // the same, as the client shows them (UTF-8), one per line
  std::string last;    // the end of the last line: no other line holds it
};

flood_data make_ascii_flood() {
  flood_data d;
  d.name = "short ASCII";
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

// Japanese texts of 250 bytes: 122 double-byte characters taken round a sentence from a
// place that moves with every line, then "#" and the line's number in five digits. With
// the 12-byte "[member001] " before it, every row boundary of these panes (80, 200, 255
// columns for varnel, which is at most 255 wide, 400 for cat) falls between characters,
// and the number stays whole on the line's last row, where it is looked for.
constexpr const char* JAPANESE_SOURCE =
    "今日は良い天気ですね。明日の会議は十時から始まります。資料を準備しておいてください。"
    "チャットの流れが速いときも画面は最新の行を表示します。";
constexpr int JAPANESE_CHARACTERS = 122;

struct japanese_character {
  char cp932[2];
  std::string utf8;
};

// The sentence's characters in both forms; empty when code page 932 lacks one.
std::vector<japanese_character> japanese_characters() {
  std::vector<japanese_character> out;
  utf8_decoder d;
  char32_t c = 0;
  for (const char* p = JAPANESE_SOURCE; *p != '\0'; ++p) {
    if (utf8_step(&d, static_cast<uint8_t>(*p), &c) != UTF8_CHAR) continue;
    const uint16_t code = cp932_from_unicode(c);
    if (code < 0x100) return {};
    char bytes[4];
    out.push_back({{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)},
                   std::string(bytes, utf8_encode(c, bytes))});
  }
  return out;
}

bool make_japanese_flood(flood_data* d) {
  d->name = "250-byte Japanese";
  const std::vector<japanese_character> source = japanese_characters();
  if (source.empty()) return false;
  char name[16], number[16];
  for (int i = 1; i <= FRAMES; ++i) {
    std::snprintf(name, sizeof name, "member%03d", i % NAMES + 1);
    std::snprintf(number, sizeof number, "#%05d", i);
    std::string text, shown;
    for (int k = 0; k < JAPANESE_CHARACTERS; ++k) {
      const japanese_character& ch = source[static_cast<size_t>(i * 7 + k) % source.size()];
      text.append(ch.cp932, 2);
      shown += ch.utf8;
    }
    text += number;
    shown += number;
    d->frames += std::string("SAY\n") + name + "\n" + text + "\n\n";
    d->lines += std::string("[") + name + "] " + shown + "\n";
    d->last = number;
  }
  return true;
}

struct run_result {
  double ms = 0;
  long long cpu_ns = 0;
  long long bytes = 0;
  long long calls = -1;
  std::string window;  // the window's rows at the end (the clients only)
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

// The rows where the last line lands: the window's last row (rows - 3) for the clients,
// the row above the cursor (rows - 2) for cat; one more row above.
int look_first_row(const pane_size& size) { return size.rows - 4; }
int look_last_row(const pane_size& size) { return size.rows - 2; }

enum side { VARNEL, FLOOR, CAT, SETTINGS };
constexpr const char* SIDE_NAMES[] = {"varnel", "floor client", "cat", "varnel with the example settings"};
// The sides of the timed and the counted rounds: all but the settings, which run in pairs
// with varnel (and whose system calls are not counted).
constexpr int PLAIN_SIDES = SETTINGS;  // VARNEL, FLOOR and CAT

// One flood to a connected client (varnel or the floor client) in a fresh pane. Both get
// the same handshake: their BEGIN is answered with the server's; varnel then asks WHOALL.
bool run_client(bench::tmux_server& tmux, side who, const pane_size& size, const flood_data& flood,
                bench::syscall_counter* counter, run_result* r) {
  ScratchDir dir;
  dir.write("WATTCP.CFG", "SOCKDELAY = 5\nNAMESERVER = 127.0.0.1\nDOMAINTO = 2\n");
  uint16_t port = 0;
  const int listener = listen_loopback(&port);
  if (listener < 0) return false;
  bench::tmux_pane pane;
  const bool is_varnel = who == VARNEL || who == SETTINGS;
  const std::string program = e2e::binary(is_varnel ? "varnel" : bench::FLOOR_PROGRAM);
  const std::string command = "exec " + program + " 127.0.0.1 " + std::to_string(port) + " bench";
  std::vector<std::string> env = {"HOME=" + dir.path(), "WATTCP.CFG=" + dir.path()};
  if (who == SETTINGS) env.push_back("VARNEL_CONFIG=" + bench::example_settings_path());
  bool ok = tmux.new_pane(size.cols, size.rows, command, dir.path(), env, &pane);
  const int peer = ok ? accept_within(listener, 10000) : -1;
  std::string frame;
  ok = peer >= 0 && read_frame(peer, 10000, &frame) && frame == "BEGIN\nbench\n\n";
  ok = ok && write_all(peer, "BEGIN\nbench\nready\n\n", 19);
  if (is_varnel) ok = ok && read_frame(peer, 10000, &frame);  // its WHOALL
  ok = ok && tmux.wait_for_text(pane, is_varnel ? "ready" : bench::FLOOR_TITLE, 10000);
  if (!ok) std::fprintf(stderr, "%s did not connect in a %s pane\n%s", SIDE_NAMES[who], size.name, tmux.capture(pane).c_str());
  measure m;
  ok = ok && m.begin(pane.pid, counter);
  sender send;
  if (ok) {
    send.start(peer, flood.frames);
    ok = tmux.wait_for_text(pane, flood.last, SHOW_MS, look_first_row(size), look_last_row(size));
    send.join();
    r->ms = ms_since(send.began);
    if (!ok) std::fprintf(stderr, "the last frame did not show in %s's %s pane\n%s", SIDE_NAMES[who], size.name, tmux.capture(pane).c_str());
    ok = ok && send.ok && m.end(pane.pid, counter, r);
    r->window = tmux.capture_rows(pane, 1, size.rows - 3);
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
    ok = tmux.wait_for_text(pane, flood.last, SHOW_MS, look_first_row(size), look_last_row(size));
    send.join();
    r->ms = ms_since(send.began);
    if (!ok) std::fprintf(stderr, "cat's last line did not show in the %s pane\n", size.name);
    ok = ok && send.ok && m.end(pane.pid, counter, r);
  }
  if (fd >= 0) close(fd);
  if (!pane.session.empty()) tmux.kill_pane(pane);
  return ok;
}

bool run_side(bench::tmux_server& tmux, side who, const pane_size& size, const flood_data& flood,
              bench::syscall_counter* counter, run_result* r) {
  return who == CAT ? run_cat(tmux, size, flood, counter, r) : run_client(tmux, who, size, flood, counter, r);
}

struct side_figures {
  std::vector<double> ms, cpu_us, mb, calls;  // per frame (line) where it says so
};

// The figures of one pane size and text, for each side.
struct case_figures {
  const pane_size* size;
  const flood_data* flood;
  side_figures of[PLAIN_SIDES];
  side_figures paired[2];  // varnel without and with the settings, in pairs
  int unlike_rows = 0;  // of varnel's window, unlike the floor client's
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    const size_t end = lf == std::string::npos ? text.size() : lf;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The rows of the two windows that differ (a missing row differs); the first few go to the log.
int unlike_rows(const case_figures& f, const std::string& varnel, const std::string& floor) {
  const std::vector<std::string> a = split_lines(varnel), b = split_lines(floor);
  int unlike = 0;
  for (size_t row = 0; row < std::max(a.size(), b.size()); ++row) {
    const std::string none = "(no row)";
    const std::string& x = row < a.size() ? a[row] : none;
    const std::string& y = row < b.size() ? b[row] : none;
    if (x == y) continue;
    if (++unlike <= 3) {
      std::printf("%s %s, window row %zu differs:\n  varnel:       %s\n  floor client: %s\n", f.size->name,
                  f.flood->name, row + 1, x.c_str(), y.c_str());
    }
  }
  return unlike;
}

// The timed rounds and the counted ones of one case; false when a run failed.
bool run_case(bench::tmux_server& tmux, bench::syscall_counter* counter, case_figures* f) {
  const pane_size& size = *f->size;
  for (int i = 0; i < TIMED_RUNS; ++i) {
    run_result r[PLAIN_SIDES];
    for (int k = 0; k < PLAIN_SIDES; ++k) {
      const side who = static_cast<side>((i + k) % PLAIN_SIDES);
      if (!run_side(tmux, who, size, *f->flood, nullptr, &r[who])) return false;
      f->of[who].ms.push_back(r[who].ms);
      f->of[who].cpu_us.push_back(static_cast<double>(r[who].cpu_ns) / FRAMES / 1000.0);
      f->of[who].mb.push_back(static_cast<double>(r[who].bytes) / 1e6);
    }
    std::printf("%s %s run %d:", size.name, f->flood->name, i + 1);
    for (int s = 0; s < PLAIN_SIDES; ++s) {
      std::printf(" %s %.1f ms, %.3f us CPU a frame, %.3f MB;", SIDE_NAMES[s], f->of[s].ms.back(),
                  f->of[s].cpu_us.back(), f->of[s].mb.back());
    }
    std::printf("\n");
    std::fflush(stdout);
    if (i == 0) f->unlike_rows = unlike_rows(*f, r[VARNEL].window, r[FLOOR].window);
  }
  for (int i = 0; i < SETTINGS_PAIRS; ++i) {
    std::printf("%s %s pair %d:", size.name, f->flood->name, i + 1);
    for (int k = 0; k < 2; ++k) {
      const int with = (i + k) % 2;  // each pair the other way round
      const side who = with ? SETTINGS : VARNEL;
      run_result r;
      if (!run_side(tmux, who, size, *f->flood, nullptr, &r)) return false;
      side_figures& p = f->paired[with];
      p.ms.push_back(r.ms);
      p.cpu_us.push_back(static_cast<double>(r.cpu_ns) / FRAMES / 1000.0);
      std::printf(" %s %.1f ms, %.3f us CPU a frame;", SIDE_NAMES[who], p.ms.back(), p.cpu_us.back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  for (int i = 0; i < COUNTED_RUNS; ++i) {
    std::printf("%s %s counted run %d:", size.name, f->flood->name, i + 1);
    for (int s = 0; s < PLAIN_SIDES; ++s) {
      run_result r;
      if (!run_side(tmux, static_cast<side>(s), size, *f->flood, counter, &r)) return false;
      f->of[s].calls.push_back(static_cast<double>(r.calls) / FRAMES);
      std::printf(" %s %lld system calls;", SIDE_NAMES[s], r.calls);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return true;
}

void print_figures(const std::vector<case_figures>& all, const char* what, const char* unit, const char* goal,
                   std::vector<double> side_figures::*field) {
  using bench::median;
  char label[160];
  for (const case_figures& f : all) {
    std::snprintf(label, sizeof label, "flood %s, %s: %s", f.size->name, f.flood->name, what);
    const char* g = goal != nullptr ? goal : f.size->time_goal;
    bench::print_figure(label, median(f.of[VARNEL].*field), unit, median(f.of[FLOOR].*field), g,
                        median(f.of[CAT].*field));
  }
}

// The rows with the example settings, each judged against varnel's without settings.
void print_settings_figures(const std::vector<case_figures>& all, const char* what, const char* unit,
                            std::vector<double> side_figures::*field) {
  using bench::median;
  char label[200];
  for (const case_figures& f : all) {
    std::snprintf(label, sizeof label, "flood %s, %s: %s, with the example settings (vs without)", f.size->name,
                  f.flood->name, what);
    bench::print_figure(label, median(f.paired[1].*field), unit, median(f.paired[0].*field), SETTINGS_GOAL);
  }
}

}  // namespace

int main() {
  std::printf("flood benchmark: %d SAY frames in one write; varnel, the floor client and cat in tmux panes\n", FRAMES);
  bench::print_build_note();
  flood_data floods[2] = {make_ascii_flood(), {}};
  if (!make_japanese_flood(&floods[1])) {
    std::fprintf(stderr, "code page 932 lacks a character of the Japanese texts\n");
    return 1;
  }
  bench::tmux_server tmux;
  if (!tmux.start()) return 1;
  ScratchDir tools;
  bench::syscall_counter counter(tools.path());
  if (counter.tool() == bench::syscall_counter::NONE) {
    std::fprintf(stderr, "neither perf nor strace can count system calls here\n");
    return 1;
  }
  for (const flood_data& f : floods) {
    std::printf("%s: frames %zu bytes, cat's lines %zu bytes\n", f.name, f.frames.size(), f.lines.size());
  }
  std::printf("system calls counted with %s\n", counter.tool_name());

  std::vector<case_figures> all;
  for (const pane_size& size : SIZES) {
    for (const flood_data& flood : floods) {
      all.push_back({&size, &flood, {}, {}});
      if (!run_case(tmux, &counter, &all.back())) return 1;
    }
  }
  print_figures(all, "last line on screen", "ms", nullptr, &side_figures::ms);
  print_figures(all, "client CPU per frame", "us", CPU_GOAL, &side_figures::cpu_us);
  print_figures(all, "bytes to the terminal", "MB", BYTES_GOAL, &side_figures::mb);
  print_figures(all, "system calls per frame", "calls", CALLS_GOAL, &side_figures::calls);
  print_settings_figures(all, "last line on screen", "ms", &side_figures::ms);
  print_settings_figures(all, "client CPU per frame", "us", &side_figures::cpu_us);
  int unlike = 0;
  for (const case_figures& f : all) unlike += f.unlike_rows;
  bench::print_figure("flood: varnel's window rows unlike the floor client's (every size and text)", unlike, "rows",
                      -1, "<=0");
  return 0;
}
