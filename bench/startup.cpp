// Benchmark: start to the console drawn. The time from starting varnel (fork and exec on a
// pseudo-terminal read through libvterm) against a scripted server on 127.0.0.1 until its
// title row is on the screen; floor: the same for `cat` of a file holding that one line.
// The two alternate, RUNS times each; medians.
#include <chrono>
#include <vector>

#include "bench/bench_common.h"
#include "bench/figures.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int RUNS = 15;
constexpr int SHOW_MS = 10000;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The title row on the screen; the server need not have accepted yet (the kernel completes
// the connection), as on a quiet server.
bool time_varnel(double* ms) {
  e2e::client_session s;
  const auto start = clock_type::now();
  if (!s.start({"127.0.0.1", std::to_string(s.server.port()), s.nickname}) ||
      !s.screen.wait_for_text(e2e::title_text, SHOW_MS)) {
    std::fprintf(stderr, "varnel did not draw its console\n%s", s.screen.screen_text().c_str());
    return false;
  }
  *ms = ms_since(start);
  return true;
}

bool time_cat(double* ms) {
  ScratchDir dir;
  dir.write("line", e2e::title_text + "\n");
  pty_screen screen;
  const auto start = clock_type::now();
  if (!screen.spawn({"cat", dir.file("line")}) || !screen.wait_for_text(e2e::title_text, SHOW_MS)) {
    std::fprintf(stderr, "cat's line did not show\n");
    return false;
  }
  *ms = ms_since(start);
  return true;
}

}  // namespace

int main() {
  bench::print_build_note();
  std::vector<double> varnel, cat;
  for (int i = 0; i < RUNS; ++i) {
    double v = 0, c = 0;
    if (!(i % 2 == 0 ? time_varnel(&v) && time_cat(&c) : time_cat(&c) && time_varnel(&v))) return 1;
    varnel.push_back(v);
    cat.push_back(c);
  }
  std::printf("start to the console drawn over %d runs: median %.2f ms (min %.2f); cat of the line: median %.2f ms\n",
              RUNS, bench::median(varnel), *std::min_element(varnel.begin(), varnel.end()), bench::median(cat));
  // The goal is 4 ms where a cat'ed line shows in 2 ms: twice the floor, which holds on a
  // busy machine too, where both take longer.
  bench::print_figure("start to the console drawn (vs cat of a line)", bench::median(varnel), "ms", bench::median(cat),
                      "2.0");
  return 0;
}
