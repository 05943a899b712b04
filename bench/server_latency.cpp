// Benchmark: the latency between two members of varnel-server under a saturating sender,
// beside a minimal relay's (the floor, in the same run, the two in alternate order): 64
// members, one of them sending SAY frames as fast as they are taken, all reading, one
// saying a timed line every 2 ms and another timing its arrival (bench/server_load.h).
// Also the server's peak resident memory in those runs. Every member must get every frame
// in order; the exit status is 1 if not.
//   server_latency [runs]   (default 3 runs of each)
// Goals, fixed before measuring: the median at most the relay's, the worst at most 10 ms,
// the peak resident memory with 64 members at most 8 MB.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_common.h"
#include "bench/figures.h"
#include "bench/server_load.h"

namespace {

constexpr int MEMBERS = 64;
constexpr long FRAMES = 60000;
constexpr int64_t PING_EVERY_US = 2000;

}  // namespace

int main(int argc, char** argv) {
  bench::print_build_note();
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) {
    std::fprintf(stderr, "usage: server_latency [runs]\n");
    return 2;
  }
  server_load::spec s;
  s.members = MEMBERS;
  s.senders = 1;
  s.frames = FRAMES;
  s.ping_every_us = PING_EVERY_US;
  std::vector<double> server_ms, relay_ms;
  long server_rss = 0, relay_rss = 0;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    server_load::outcome sv, rl;
    if (i % 2 == 0) sv = server_load::run_server(s);
    rl = server_load::run_relay(s);
    if (i % 2 == 1) sv = server_load::run_server(s);
    ok = ok && sv.ok && rl.ok && !sv.latency_ms.empty() && !rl.latency_ms.empty();
    std::printf("run %d (%s first): varnel-server %zu timed lines, median %.3f ms, worst %.3f ms, peak RSS %ld KiB%s; "
                "relay %zu, median %.3f ms, worst %.3f ms, peak RSS %ld KiB%s\n",
                i + 1, i % 2 == 0 ? "server" : "relay", sv.latency_ms.size(), bench::median(sv.latency_ms),
                bench::worst(sv.latency_ms), sv.peak_rss_kb, sv.ok ? "" : " (FRAMES LOST OR OUT OF ORDER)", rl.latency_ms.size(),
                bench::median(rl.latency_ms), bench::worst(rl.latency_ms), rl.peak_rss_kb,
                rl.ok ? "" : " (FRAMES LOST OR OUT OF ORDER)");
    std::fflush(stdout);
    server_ms.insert(server_ms.end(), sv.latency_ms.begin(), sv.latency_ms.end());
    relay_ms.insert(relay_ms.end(), rl.latency_ms.begin(), rl.latency_ms.end());
    server_rss = std::max(server_rss, sv.peak_rss_kb);
    relay_rss = std::max(relay_rss, rl.peak_rss_kb);
  }
  bench::print_figure("varnel-server, 64 members, saturating sender: latency between two members, median (vs relay)",
                      bench::median(server_ms), "ms", bench::median(relay_ms), "1.0");
  bench::print_figure("varnel-server, 64 members, saturating sender: latency between two members, worst (vs relay)",
                      bench::worst(server_ms), "ms", bench::worst(relay_ms), "<=10");
  bench::print_figure("varnel-server, 64 members: peak resident memory (vs relay)", static_cast<double>(server_rss) / 1024.0,
                      "MB", static_cast<double>(relay_rss) / 1024.0, "<=8");
  if (!ok) std::fprintf(stderr, "server_latency: frames were lost or came out of order, or no timed line came\n");
  return ok ? 0 : 1;
}
