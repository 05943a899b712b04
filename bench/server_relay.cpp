// Benchmark: varnel-server's CPU per delivered frame against a minimal relay (the floor,
// measured in the same run, the two in alternate order), with 8, 32 and 64 members, 4 of
// them sending SAY frames paced at 500, 5,000 and 50,000 frames a second in all, or as fast
// as they are taken, and every member reading (bench/server_load.h). Every member must get
// every frame, in each sender's order; the exit status is 1 if not.
//   server_relay [runs [members rate [server|relay]]]   (default 3 runs of each; members
//       and rate, 0 for as fast as taken, measure only that one; server or relay, only that
//       side, to time it as a whole process from outside)
// Goal, fixed before measuring: at most 1.5 times the relay's CPU per frame, at every rate
// and member count.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/figures.h"
#include "bench/server_load.h"

namespace {

constexpr int MEMBER_COUNTS[] = {8, 32, 64};
constexpr double RATES[] = {500, 5000, 50000, 0};  // 0: as fast as taken
constexpr double PACED_SECONDS = 1.0;
constexpr long SATURATED_FRAMES = 200000;
constexpr const char* GOAL_RATIO = "1.5";

}  // namespace

int main(int argc, char** argv) {
  bench::print_build_note();
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) {
    std::fprintf(stderr, "usage: server_relay [runs]\n");
    return 2;
  }
  bool ok = true;
  int config = 0;
  int only_members = argc > 3 ? std::atoi(argv[2]) : 0;
  double only_rate = argc > 3 ? std::atof(argv[3]) : -1;
  std::string only_side = argc > 4 ? argv[4] : "";
  for (int members : MEMBER_COUNTS) {
    for (double rate : RATES) {
      if ((only_members > 0 && members != only_members) || (only_rate >= 0 && rate != only_rate)) continue;
      server_load::spec s;
      s.members = members;
      s.senders = 4;
      s.rate = rate;
      s.frames = rate > 0 ? static_cast<long>(rate * PACED_SECONDS) : SATURATED_FRAMES;
      const std::string load = rate > 0 ? std::to_string(static_cast<long>(rate)) + " frames/s" : std::string("saturated");
      std::vector<double> server_ns, relay_ns, ratios;
      for (int i = 0; i < runs; ++i) {
        bool server_first = (i + config) % 2 == 0;
        server_load::outcome sv, rl;
        if (server_first && only_side != "relay") sv = server_load::run_server(s);
        if (only_side != "server") rl = server_load::run_relay(s);
        if (!server_first && only_side != "relay") sv = server_load::run_server(s);
        if (!only_side.empty()) {
          const server_load::outcome& one = only_side == "server" ? sv : rl;
          std::printf("%s: %.1f ns per delivered frame\n", only_side.c_str(), one.ns_per_frame);
          ok = ok && one.ok;
          continue;
        }
        std::printf("%d members, %s: run %d (%s first): varnel-server %.1f ns per frame (%lld delivered in %.3f s%s), "
                    "relay %.1f ns (%lld delivered in %.3f s%s), ratio %.2f\n",
                    members, load.c_str(), i + 1,
                    server_first ? "server" : "relay", sv.ns_per_frame, sv.delivered, sv.seconds,
                    sv.ok ? "" : ", FRAMES LOST OR OUT OF ORDER", rl.ns_per_frame, rl.delivered, rl.seconds,
                    rl.ok ? "" : ", FRAMES LOST OR OUT OF ORDER", sv.ns_per_frame / rl.ns_per_frame);
        std::fflush(stdout);
        ok = ok && sv.ok && rl.ok;
        server_ns.push_back(sv.ns_per_frame);
        relay_ns.push_back(rl.ns_per_frame);
        ratios.push_back(sv.ns_per_frame / rl.ns_per_frame);
      }
      if (!only_side.empty()) continue;
      std::printf("%d members, %s: median varnel-server %.1f ns, relay %.1f ns per delivered frame; median ratio %.2f\n",
                  members, load.c_str(),
                  bench::median(server_ns), bench::median(relay_ns), bench::median(ratios));
      const std::string label =
          "varnel-server, " + std::to_string(members) + " members, " + load + ": CPU per delivered frame (vs relay)";
      bench::print_figure(label.c_str(), bench::median(server_ns), "ns", bench::median(relay_ns), GOAL_RATIO);
      ++config;
    }
  }
  if (!ok) std::fprintf(stderr, "server_relay: frames were lost or came out of order\n");
  return ok ? 0 : 1;
}
