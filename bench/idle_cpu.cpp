// Benchmark: the CPU a connected, idle varnel uses, from /proc/PID/task/*/schedstat (ns),
// as a percentage of one core: the median of WINDOWS windows of WINDOW_S seconds each.
// Goal: under 0.5 %.
#include <chrono>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "bench/figures.h"
#include "bench/proc_stats.h"

namespace {

constexpr int WINDOWS = 5;
constexpr double WINDOW_S = 2.0;

}  // namespace

int main() {
  bench::print_build_note();
  e2e::client_session s;
  if (!bench::connect(s)) return 1;
  std::vector<double> percent;
  for (int w = 0; w < WINDOWS; ++w) {
    const long long before = bench::proc_cpu_ns(s.screen.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(WINDOW_S));
    const long long after = bench::proc_cpu_ns(s.screen.pid());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (before < 0 || after < 0) {
      std::fprintf(stderr, "cannot read the schedstat of %d\n", static_cast<int>(s.screen.pid()));
      return 1;
    }
    percent.push_back(100.0 * static_cast<double>(after - before) / 1e9 / elapsed);
  }
  std::printf("idle varnel: median %.3f %% of one core over %d windows of %.0f s (goal: under 0.5 %%)\n",
              bench::median(percent), WINDOWS, WINDOW_S);
  bench::print_figure("idle connected client: CPU of one core", bench::median(percent), "%", -1, "<0.5");
  return 0;
}
