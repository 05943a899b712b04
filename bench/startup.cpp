// Benchmark: start to the full console. The time from starting varnel (fork and exec on a
// pseudo-terminal read through libvterm, its standard output on that terminal too, as a
// user starts it) against a scripted server on 127.0.0.1 until its whole first screen is
// there: the title, both bars and the cursor at the start of the input row. Floors, on
// identical terminals: the floor client's first screen (it too connects first, then draws
// title, bars and cursor) and `cat` of a file holding the title line. The server need not
// accept (the kernel completes the connection), as on a quiet server. The three take
// turns, RUNS times each; figures: the median and the worst.
#include <chrono>
#include <memory>
#include <vector>

#include "bench/bench_common.h"
#include "bench/figures.h"
#include "bench/floor/floor.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int RUNS = 200;
constexpr int SHOW_MS = 10000;
constexpr const char* MEDIAN_GOAL = "1.5";  // times the floor client's first screen

enum side { VARNEL, FLOOR, CAT };
constexpr const char* SIDE_NAMES[] = {"varnel", "floor client", "cat"};

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// A cell drawn in a colour of its own: a bar, not the default background.
bool on_bar(const pty_screen& s, int row, int col) { return !s.cell(row, col).bg.is_default; }

// The first screen of a client: the title from column 0 of row 0, the title bar and the
// input bar across the screen, the cursor at the start of the input row.
bool full_console(const pty_screen& s, const std::string& title) {
  const int input_row = s.rows() - 2, last = s.cols() - 1;
  return s.cursor_row() == input_row && s.cursor_col() == 0 && on_bar(s, 0, last) && on_bar(s, input_row, 0) &&
         on_bar(s, input_row, last) && s.row_text(0).rfind(title, 0) == 0;
}

// One start; the scratch folder holds WATTCP.CFG (a short socket delay, names asked of
// 127.0.0.1 only).
bool time_start(side who, const ScratchDir& dir, double* ms) {
  auto server = std::make_unique<LoopbackServer>();
  pty_screen screen;
  pty_spawn_options o;
  o.env = {"HOME=" + dir.path(), "WATTCP.CFG=" + dir.path()};
  o.cwd = dir.path();
  const std::string port = std::to_string(server->port());
  std::vector<std::string> argv;
  std::string title = e2e::title_text;
  if (who == VARNEL) {
    argv = {e2e::binary("varnel"), "127.0.0.1", port, "alice"};
  } else if (who == FLOOR) {
    argv = {e2e::binary(bench::FLOOR_PROGRAM), "127.0.0.1", port, "alice"};
    title = bench::FLOOR_TITLE;
  } else {
    argv = {"cat", dir.file("line")};
  }
  const auto start = clock_type::now();
  bool ok = screen.spawn(argv, o);
  if (who == CAT) {
    ok = ok && screen.wait_for([&](const pty_screen& s) { return s.row_text(0).rfind(title, 0) == 0; }, SHOW_MS);
  } else {
    ok = ok && screen.wait_for([&](const pty_screen& s) { return full_console(s, title); }, SHOW_MS);
  }
  *ms = ms_since(start);
  if (!ok) std::fprintf(stderr, "%s did not draw its first screen\n%s", SIDE_NAMES[who], screen.screen_text().c_str());
  return ok;
}

}  // namespace

int main() {
  bench::print_build_note();
  ScratchDir dir;
  dir.write("WATTCP.CFG", "SOCKDELAY = 5\nNAMESERVER = 127.0.0.1\nDOMAINTO = 2\n");
  dir.write("line", e2e::title_text + "\n");
  std::vector<double> ms[3];
  for (int i = 0; i < RUNS; ++i) {
    for (int k = 0; k < 3; ++k) {
      const side who = static_cast<side>((i + k) % 3);
      double t = 0;
      if (!time_start(who, dir, &t)) return 1;
      ms[who].push_back(t);
    }
  }
  for (int s = 0; s < 3; ++s) {
    std::printf("%s: start to the first screen over %d runs: median %.2f ms, best %.2f ms, worst %.2f ms\n",
                SIDE_NAMES[s], RUNS, bench::median(ms[s]), *std::min_element(ms[s].begin(), ms[s].end()),
                bench::worst(ms[s]));
  }
  char label[96];
  bench::print_figure("start to the full console, median (vs the floor client's first screen)", bench::median(ms[VARNEL]),
                      "ms", bench::median(ms[FLOOR]), MEDIAN_GOAL, bench::median(ms[CAT]));
  std::snprintf(label, sizeof label, "start to the full console, worst of %d", RUNS);
  bench::print_figure(label, bench::worst(ms[VARNEL]), "ms", bench::worst(ms[FLOOR]), "-", bench::worst(ms[CAT]));
  return 0;
}
