// Measures one history_append while the window follows, on consoles of 80x25, 200x60 and
// 255x120 drawn on a real pseudo-terminal: CPU time per append (drawing and terminal
// rendering included; the mean is the amortized cost) and the bytes written to the terminal
// per append, against the cells that actually changed. The window's size should not show
// in the cost: a following window is drawn once per frame, not once per text. Each size is
// measured twice, in turns: without settings, and with doc/varnel.conf.example's values in
// force (time stamps, the deep ring, the marker; each text's [name] in a colour and every
// eighth highlighted), which should cost at most 10% more.
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "console/history.h"
#include "console/screen.h"
#include "console/video.h"
#include "pc/bios.h"
#include "text/cp932.h"
#include "pc/display.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "tests/support/memory_display.h"
#include "tests/support/pty_screen.h"

namespace {

constexpr int WARM_APPENDS = 200;    // fill the window, then count changed cells
constexpr int TIMED_APPENDS = 5000;  // measured, per run
constexpr int RUNS = 11;             // the figure is the median of the runs' means

struct console_size {
  int columns, rows;
};
// 255 columns: the most a console has, whatever the terminal's width.
constexpr console_size SIZES[] = {{80, 25}, {200, 60}, {255, 120}};
constexpr int MAX_ROWS = 120;

struct results {
  long long cpu_ns_total;
  long long wall_ns_max;  // the longest append, wall time
  long long changed_cells;  // over the warm appends once the window follows
  int changed_appends;
  int ok;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

long long cpu_now_ns() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long wall_now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The example file's values: every key at its recommended value.
settings_values example_settings() {
  settings_values values;
  for (const settings_key& key : SETTINGS_KEYS) key.set(&values, key.recommended);
  return values;
}

// How text i is drawn with the settings: its "<memberNN>" in a colour of six, every eighth
// text highlighted; plain without them.
history_style text_style(int i, bool with_settings) {
  history_style style;
  if (!with_settings) return style;
  style.span_attr = static_cast<uint8_t>(0x09 + i % 6);
  style.span_length = 10;
  if (i % 8 == 0) style.attr = 0x0E;
  return style;
}

// A chat line as the chat loop would show it; its number makes every line different.
void make_text(char* out, size_t size, int i) {
  // "こんにちは" in code page 932 in every fourth line.
  std::snprintf(out, size, "<member%02d> message %d %s", i % 17, i,
                i % 4 == 0 ? "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD" : "about nothing much");
}

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The child: opens the console on the pty, warms up, waits for the go, runs the timed
// appends, reports, then waits for the parent before closing.
int child_run(int go_fd, int result_fd, bool with_settings) {
  results r{};
  settings_use(with_settings ? example_settings() : settings_values{});
  display_use_backend(nullptr);
  if (screen_open() != 0) {
    write_all(result_fd, &r, sizeof r);
    return 1;
  }
  static uint8_t before[MAX_ROWS * 255 * 2];
  const size_t bytes = static_cast<size_t>(console.screen_rows) * console.screen_columns * 2;
  char text[256];
  for (int i = 0; i < WARM_APPENDS; ++i) {
    make_text(text, sizeof text, i);
    std::memcpy(before, console.buffer, bytes);
    history_append_styled(text, text_style(i, with_settings));
    display_flush();  // a frame after each: the shadow buffer holds what it shows
    if (i < console.history_rows) continue;  // not yet following
    for (size_t c = 0; c < bytes; c += 2) {
      if (before[c] != console.buffer[c] || before[c + 1] != console.buffer[c + 1]) ++r.changed_cells;
    }
    ++r.changed_appends;
  }
  // The texts are made beforehand and the CPU clock (a system call) read once around the
  // loop, so that neither lands in the figure; the longest append is taken on the cheap
  // monotonic clock.
  static char texts[TIMED_APPENDS][96];
  static history_style styles[TIMED_APPENDS];
  for (int i = 0; i < TIMED_APPENDS; ++i) {
    make_text(texts[i], sizeof texts[i], WARM_APPENDS + i);
    styles[i] = text_style(WARM_APPENDS + i, with_settings);
  }
  display_flush();  // the console is about to wait: the warm-up's last frame is written
  char go = 0;
  if (read(go_fd, &go, 1) != 1) return 1;
  const long long cpu_start = cpu_now_ns();
  for (int i = 0; i < TIMED_APPENDS; ++i) {
    const long long start = wall_now_ns();
    history_append_styled(texts[i], styles[i]);
    const long long spent = wall_now_ns() - start;
    if (spent > r.wall_ns_max) r.wall_ns_max = spent;
  }
  display_flush();  // frames are written as the chat loop writes them: the last before it waits
  r.cpu_ns_total = cpu_now_ns() - cpu_start;
  r.ok = 1;
  write_all(result_fd, &r, sizeof r);
  if (read(go_fd, &go, 1) != 1) return 1;
  screen_close();
  return 0;
}

// The console's own share: the same appends on the in-memory display (no terminal).
double memory_ns_per_append(console_size size, bool with_settings) {
  settings_use(with_settings ? example_settings() : settings_values{});
  memory_display_use(static_cast<uint8_t>(size.columns), static_cast<uint8_t>(size.rows), true);
  if (screen_open() != 0) return -1;
  char text[256];
  for (int i = 0; i < WARM_APPENDS; ++i) {
    make_text(text, sizeof text, i);
    history_append_styled(text, text_style(i, with_settings));
  }
  const long long start = cpu_now_ns();
  for (int i = 0; i < TIMED_APPENDS; ++i) {
    make_text(text, sizeof text, WARM_APPENDS + i);
    history_append_styled(text, text_style(WARM_APPENDS + i, with_settings));
  }
  display_flush();  // one frame at the end: the window drawn once
  const long long spent = cpu_now_ns() - start;
  history_close();  // not screen_close: its erase sequence would land in these figures
  display_close();
  settings_use(settings_values{});
  return static_cast<double>(spent) / TIMED_APPENDS;
}

// The row shows `text` (after the time stamp, with the settings).
bool row_starts_with(const pty_screen& s, int row, const char* text, bool with_settings) {
  const std::string shown = s.row_text(row);
  return shown.rfind(text, 0) == 0 || (with_settings && shown.size() > 6 && shown.compare(6, std::strlen(text), text) == 0);
}

struct run_figures {
  results r;
  size_t written;  // bytes to the terminal over the timed appends
};

// One run: the child on a fresh pseudo-terminal, warmed up, then timed. False (with a
// message) when it fails.
bool run_once(console_size size, bool with_settings, run_figures* f) {
  std::fflush(stdout);  // nothing buffered for the child to inherit
  int go[2];
  int result[2];
  if (pipe(go) != 0 || pipe(result) != 0) {
    std::perror("pipe");
    return false;
  }
  pty_screen term(size.rows, size.columns);
  if (!term.fork_run([&]() {
        close(go[1]);
        close(result[0]);
        return child_run(go[0], result[1], with_settings);
      })) {
    std::fprintf(stderr, "cannot start the child on a pseudo-terminal\n");
    return false;
  }
  close(go[0]);
  close(result[1]);
  struct closer {
    int a, b;
    ~closer() {
      close(a);
      close(b);
    }
  } fds{go[1], result[0]};

  char last[256];
  make_text(last, sizeof last, WARM_APPENDS - 1);
  if (!term.wait_for([&](const pty_screen& s) { return row_starts_with(s, size.rows - 3, last, with_settings); },
                     30000)) {
    std::fprintf(stderr, "the console did not show the warm-up lines\n%s", term.screen_text().c_str());
    return false;
  }
  while (term.pump(50)) {
  }
  const size_t mark = term.raw_output().size();
  if (write(go[1], "g", 1) != 1) return false;

  // Drain the terminal while the child works, until its figures arrive.
  results& r = f->r;
  size_t got = 0;
  while (got < sizeof r) {
    term.pump(10);
    pollfd p{result[0], POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      const ssize_t n = read(result[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  make_text(last, sizeof last, WARM_APPENDS + TIMED_APPENDS - 1);
  const bool shown =
      term.wait_for([&](const pty_screen& s) { return row_starts_with(s, size.rows - 3, last, with_settings); }, 30000);
  while (term.pump(50)) {
  }
  f->written = term.raw_output().size() - mark;
  if (write(go[1], "g", 1) != 1) return false;
  const int status = term.wait_exit(30000);
  if (!shown) {
    std::fprintf(stderr, "the last append never reached the terminal\n%s", term.screen_text().c_str());
    return false;
  }
  if (got < sizeof r || !r.ok || status != 0) {
    std::fprintf(stderr, "benchmark child failed (status %d)\n", status);
    return false;
  }
  return true;
}

}  // namespace

int main() {
  std::setlocale(LC_CTYPE, "C.UTF-8");  // the terminal's character type, as the client's
  std::printf("history_append benchmark, consoles on a pseudo-terminal, %d runs each\n", RUNS);
  std::printf("built %s sanitizers%s\n", SANITIZED ? "with" : "without",
              SANITIZED ? " (figures not meaningful: configure with -DVARNEL_SANITIZE=OFF)" : "");

  for (const console_size size : SIZES) {
    std::printf("%dx%d:\n", size.columns, size.rows);
    std::vector<double> mean_us[2];  // without settings, with the example's
    // The two take turns, so that a busier moment of the machine falls on both, each pair
    // the other way round, so that neither always follows the other.
    for (int run = 0; run < RUNS * 2; ++run) {
      const bool with_settings = (run + run / 2) % 2 == 1;
      run_figures f{};
      if (!run_once(size, with_settings, &f)) return 1;
      const results& r = f.r;
      mean_us[with_settings].push_back(static_cast<double>(r.cpu_ns_total) / TIMED_APPENDS / 1000.0);
      std::printf("run %d, %s: %d appends timed (following, one line each)\n", run / 2 + 1,
                  with_settings ? "the example's settings" : "no settings", TIMED_APPENDS);
      std::printf("  CPU time per append:        %.2f us mean (goal: at most 2 us amortized); longest %.2f us\n",
                  mean_us[with_settings].back(), static_cast<double>(r.wall_ns_max) / 1000.0);
      std::printf("  bytes to the terminal:      %.1f per append\n", static_cast<double>(f.written) / TIMED_APPENDS);
      std::printf("  cells changed:              %.1f per append (bytes per changed cell: %.2f)\n",
                  static_cast<double>(r.changed_cells) / r.changed_appends,
                  static_cast<double>(f.written) / TIMED_APPENDS /
                      (static_cast<double>(r.changed_cells) / r.changed_appends));
    }
    std::printf("whole window, for scale:      %d cells\n", (size.rows - 3) * size.columns);
    for (const bool with_settings : {false, true}) {
      std::printf("console alone (in memory), %s: %.2f us per append, one frame at the end (the rest is terminal "
                  "rendering)\n",
                  with_settings ? "the example's settings" : "no settings",
                  memory_ns_per_append(size, with_settings) / 1000.0);
    }
    const double plain = bench::median(mean_us[0]);
    char label[128];
    std::snprintf(label, sizeof label, "history_append, following, %dx%d: CPU per append", size.columns, size.rows);
    bench::print_figure(label, plain, "us", -1, "<=2.0");
    std::snprintf(label, sizeof label, "history_append, following, %dx%d, the example's settings (vs none)",
                  size.columns, size.rows);
    bench::print_figure(label, bench::median(mean_us[1]), "us", plain, "1.1");
  }
  return 0;
}
