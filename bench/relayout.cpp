// Benchmark: the cost of 'resize = relayout', measured from outside. varnel runs on a
// pseudo-terminal read through libvterm, its ring filled to the brim (scrollback 2000, then
// 10000: that many SAY texts of 40 to 100 bytes, Japanese among them), and the terminal is
// resized from 80x25 to 200x60 and back, ROUNDS times each way. Each resize is timed from the
// TIOCSWINSZ that sends the SIGWINCH until the new screen is whole on the terminal: the
// title on row 0, the round's newest text on the last history row, the cursor on the new
// input row. Every round first sends a text of its own, so that no screen of a round before
// can pass for the new one. Figures: the median and the worst of each direction and depth.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/figures.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int ROUNDS = 20;
constexpr int SHOW_MS = 20000;
constexpr const char* MEDIAN_GOAL = "<=20";  // ms
constexpr const char* WORST_GOAL = "<=100";  // ms

struct size {
  int rows, columns;
};
constexpr size SMALL = {25, 80};
constexpr size LARGE = {60, 200};

// Text i of the fill: 40 to 100 bytes, every third with kanji (日本) at an odd place.
std::string fill_text(int i) {
  std::string t = "fill " + std::to_string(i) + " ";
  if (i % 3 == 0) {
    t += "x";
    for (int k = 0; k < 10 + i % 30; ++k) t += k % 2 ? "\x96\x7b" : "\x93\xfa";
  } else {
    t.resize(static_cast<size_t>(40 + i % 61), static_cast<char>('a' + i % 26));
  }
  return t;
}

// The whole new screen of `to`: the title, `newest` on the last history row, the cursor at
// the start of the input row.
bool new_screen(const pty_screen& s, size to, const std::string& newest) {
  return s.rows() == to.rows && s.row_text(0).rfind(e2e::title_text, 0) == 0 &&
         e2e::rtrim(s.row_text(to.rows - 3)) == newest && s.cursor_row() == to.rows - 2 && s.cursor_col() == 0;
}

// One resize, timed; false when the new screen never showed.
bool time_resize(e2e::client_session& v, size to, const std::string& newest, std::vector<double>* ms) {
  const auto start = clock_type::now();
  v.screen.resize(to.rows, to.columns);
  if (!v.screen.wait_for([&](const pty_screen& s) { return new_screen(s, to, newest); }, SHOW_MS)) {
    std::fprintf(stderr, "the %dx%d screen did not show:\n%s", to.columns, to.rows, v.screen.screen_text().c_str());
    return false;
  }
  ms->push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
  return true;
}

bool measure(int scrollback) {
  e2e::client_session v;
  v.use_settings("resize = relayout\nscrollback = " + std::to_string(scrollback) + "\n");
  if (!bench::connect(v)) return false;
  std::string frames;
  for (int i = 0; i < scrollback; ++i) frames += "SAY\nb\n" + fill_text(i) + "\n\n";
  if (!v.server.send(frames)) return false;
  if (!v.server.send("SAY\nb\nfilled\n\n") ||
      !v.screen.wait_for([](const pty_screen& s) { return e2e::rtrim(s.row_text(22)) == "[b] filled"; }, 60000)) {
    std::fprintf(stderr, "the fill did not show\n");
    return false;
  }
  std::vector<double> larger, smaller;
  for (int round = 0; round < ROUNDS; ++round) {
    const std::string newest = "[b] round " + std::to_string(round);
    if (!v.show("SAY\nb\nround " + std::to_string(round) + "\n\n", newest)) return false;
    if (!time_resize(v, LARGE, newest, &larger) || !time_resize(v, SMALL, newest, &smaller)) return false;
  }
  std::printf("scrollback %d: 80x25 -> 200x60: median %.3f ms, worst %.3f ms; 200x60 -> 80x25: median %.3f ms, "
              "worst %.3f ms (%d rounds)\n",
              scrollback, bench::median(larger), bench::worst(larger), bench::median(smaller), bench::worst(smaller),
              ROUNDS);
  const std::string lines = std::to_string(scrollback) + " lines";
  const std::string worst = ": new screen, worst of " + std::to_string(ROUNDS);
  bench::print_figure(("relayout 80x25 -> 200x60, " + lines + ": new screen, median").c_str(), bench::median(larger),
                      "ms", -1, MEDIAN_GOAL);
  bench::print_figure(("relayout 80x25 -> 200x60, " + lines + worst).c_str(),
                      bench::worst(larger), "ms", -1, WORST_GOAL);
  bench::print_figure(("relayout 200x60 -> 80x25, " + lines + ": new screen, median").c_str(), bench::median(smaller),
                      "ms", -1, MEDIAN_GOAL);
  bench::print_figure(("relayout 200x60 -> 80x25, " + lines + worst).c_str(),
                      bench::worst(smaller), "ms", -1, WORST_GOAL);
  return true;
}

}  // namespace

int main() {
  bench::print_build_note();
  for (int scrollback : {2000, 10000}) {
    if (!measure(scrollback)) return 1;
  }
  return 0;
}
