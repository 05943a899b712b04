// Benchmark: the CPU a connected, idle varnel uses, from /proc/PID/stat (utime + stime)
// over 10 seconds, as a percentage of one core. Goal: under 0.5 %.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/bench_common.h"

namespace {

// User plus system CPU time of `pid` in clock ticks; -1 when it cannot be read.
long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoll(f);
    if (i == 15) stime = std::stoll(f);
  }
  return utime + stime;
}

}  // namespace

int main() {
  bench::print_build_note();
  e2e::client_session s;
  if (!bench::connect(s)) return 1;
  const double seconds = 10.0;
  long long before = cpu_ticks(s.screen.pid());
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  long long after = cpu_ticks(s.screen.pid());
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (before < 0 || after < 0) {
    std::fprintf(stderr, "cannot read /proc/%d/stat\n", static_cast<int>(s.screen.pid()));
    return 1;
  }
  double cpu = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("idle varnel: %.3f s CPU in %.1f s = %.2f %% of one core (goal: under 0.5 %%)\n", cpu, elapsed,
              100.0 * cpu / elapsed);
  return 0;
}
