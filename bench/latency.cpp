// Benchmark: the time from the server's send of a SAY frame to its text on the terminal
// (the pseudo-terminal's output read through libvterm), over 200 frames: median and 99th
// percentile. Goal: median under 2 ms.
#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/bench_common.h"

int main() {
  bench::print_build_note();
  e2e::client_session s;
  if (!bench::connect(s)) return 1;
  const int frames = 200;
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    std::string text = "latency probe " + std::to_string(i);
    auto start = std::chrono::steady_clock::now();
    if (!s.server.send("SAY\nb\n" + text + "\n\n") || !s.screen.wait_for_text("[b] " + text, 10000)) {
      std::fprintf(stderr, "frame %d did not show\n", i);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("SAY frame to screen over %d frames: median %.3f ms, 99th percentile %.3f ms, max %.3f ms (goal: median under 2 ms)\n",
              frames, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
  return 0;
}
