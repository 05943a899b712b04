// Benchmark: a connected, idle varnel over WINDOW_S seconds, beside the floor client idle
// on an identical terminal over the same seconds (both on pseudo-terminals read through
// libvterm, against scripted servers on 127.0.0.1 that send nothing more):
// - CPU as a percentage of one core, from /proc/PID/task/*/schedstat (ns);
// - wake-ups: the voluntary context switches of all its threads (/proc/PID/task/*/status),
//   one each time the process sleeps again after something woke it;
// - resident memory at the end (VmRSS of /proc/PID/status), in MB of 10^6 bytes.
// The window opens once both have drawn their screens and written nothing for QUIET_MS.
// Beside them, over the same seconds, varnel with `scrollback = 10000` (its ring of 10,000
// lines taken whole at start): its resident memory is shown against varnel's without
// settings, without a goal.
#include <chrono>
#include <thread>

#include "bench/bench_common.h"
#include "bench/figures.h"
#include "bench/floor/floor.h"
#include "bench/proc_stats.h"

namespace {

constexpr double WINDOW_S = 30.0;
constexpr int QUIET_MS = 200;

struct idle_sample {
  long long cpu_ns, switches;
};

bool sample(pid_t pid, idle_sample* s) {
  s->cpu_ns = bench::proc_cpu_ns(pid);
  s->switches = bench::proc_voluntary_switches(pid);
  return s->cpu_ns >= 0 && s->switches >= 0;
}

// Takes in what the terminal shows until it has been quiet for QUIET_MS (bounded).
void settle(pty_screen* screen) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (screen->pump(QUIET_MS) && std::chrono::steady_clock::now() < end) {
  }
}

}  // namespace

int main() {
  bench::print_build_note();
  e2e::client_session varnel;
  if (!bench::connect(varnel)) return 1;

  e2e::client_session deep;
  deep.use_settings("scrollback = 10000\n");
  if (!bench::connect(deep)) return 1;

  LoopbackServer floor_server;
  pty_screen floor_screen;
  if (!floor_screen.spawn({e2e::binary(bench::FLOOR_PROGRAM), "127.0.0.1", std::to_string(floor_server.port()), "bench"}) ||
      !floor_server.accept(10000) || floor_server.read_until("\n\n", 10000) != "BEGIN\nbench\n\n" ||
      !floor_server.send("BEGIN\nbench\nready\n\n") || !floor_screen.wait_for_text(bench::FLOOR_TITLE, 10000)) {
    std::fprintf(stderr, "the floor client did not connect and show its screen\n");
    return 1;
  }
  settle(&varnel.screen);
  settle(&floor_screen);
  settle(&deep.screen);

  constexpr int SIDES = 3;
  constexpr const char* NAMES[SIDES] = {"varnel", "floor client", "varnel with scrollback = 10000"};
  const pid_t pids[SIDES] = {varnel.screen.pid(), floor_screen.pid(), deep.screen.pid()};
  idle_sample before[SIDES], after[SIDES];
  for (int i = 0; i < SIDES; ++i) {
    if (!sample(pids[i], &before[i])) return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(WINDOW_S));  // the window measured
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double percent[SIDES], wakeups[SIDES], rss_mb[SIDES];
  for (int i = 0; i < SIDES; ++i) {
    const long long rss_kb = bench::proc_status_field(pids[i], "VmRSS");
    if (!sample(pids[i], &after[i]) || rss_kb < 0) {
      std::fprintf(stderr, "cannot read /proc of %d\n", static_cast<int>(pids[i]));
      return 1;
    }
    percent[i] = 100.0 * static_cast<double>(after[i].cpu_ns - before[i].cpu_ns) / 1e9 / elapsed;
    wakeups[i] = static_cast<double>(after[i].switches - before[i].switches);
    rss_mb[i] = static_cast<double>(rss_kb) * 1024.0 / 1e6;
    std::printf("%s idle over %.1f s: %lld ns of CPU (%.5f %% of a core), %.0f wake-ups, VmRSS %lld kB\n",
                NAMES[i], elapsed, after[i].cpu_ns - before[i].cpu_ns, percent[i], wakeups[i],
                rss_kb);
  }
  char label[96];
  std::snprintf(label, sizeof label, "idle connected client, %.0f s: CPU of one core", WINDOW_S);
  bench::print_figure(label, percent[0], "%", percent[1], "<=0.002");
  std::snprintf(label, sizeof label, "idle connected client, %.0f s: wake-ups", WINDOW_S);
  bench::print_figure(label, wakeups[0], "wake-ups", wakeups[1], "<=0");
  bench::print_figure("idle connected client: resident memory", rss_mb[0], "MB", rss_mb[1], "<=4");
  bench::print_figure("idle connected client with scrollback = 10000: resident memory (vs without)", rss_mb[2], "MB",
                      rss_mb[0], "-");
  return 0;
}
