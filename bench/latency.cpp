// Benchmark: the time from the server's send of one SAY frame to its text on the terminal
// (the pseudo-terminal's output read through libvterm), each frame sent only once the one
// before is on screen. Floor: the same line written into a FIFO that `cat` copies to the
// same kind of terminal. Five runs of 200 frames, each on a fresh client; the median of the
// runs' medians. A frame still not on screen HELD_MS after its send, with nothing further
// arriving, is held back; the figure is their count over all runs.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/bench_common.h"
#include "bench/figures.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int RUNS = 5;
constexpr int FRAMES = 200;   // per run
constexpr int HELD_MS = 500;  // far above any scheduling delay, far below the client's idle wake-up
constexpr int LOST_MS = 10000;
// No worse than the program before the drawing by frames: measured with this benchmark on
// a shared 15-core machine (load 15 to 29), its median was 0.38-0.43 ms, 1.8-2.2 times
// cat's. The limit is on that ratio, which the machine's load moves far less than the times.
constexpr const char* REFERENCE_GOAL = "2.3";

struct run_figures {
  std::vector<double> ms;
  int held = 0;
};

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Sends each frame once the one before shows; false when a frame never shows.
bool run_varnel(run_figures* f) {
  e2e::client_session s;
  if (!bench::connect(s)) return false;
  for (int i = 0; i < FRAMES; ++i) {
    const std::string text = "latency probe " + std::to_string(i);
    const auto start = clock_type::now();
    if (!s.server.send("SAY\nb\n" + text + "\n\n")) return false;
    const std::string shown = "[b] " + text;
    if (!s.screen.wait_for_text(shown, HELD_MS)) {
      ++f->held;
      if (!s.screen.wait_for_text(shown, LOST_MS)) {
        std::fprintf(stderr, "frame %d did not show\n", i);
        return false;
      }
    }
    f->ms.push_back(ms_since(start));
  }
  return true;
}

// The same lines through cat, reading a FIFO.
bool run_cat(run_figures* f) {
  ScratchDir dir;
  const std::string fifo = dir.file("lines");
  pty_screen screen;
  if (mkfifo(fifo.c_str(), 0600) != 0 || !screen.spawn({"cat", fifo})) return false;
  int fd = -1;
  const auto end = clock_type::now() + std::chrono::seconds(10);
  while (fd < 0 && clock_type::now() < end) {
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until cat opens it
    if (fd < 0) poll(nullptr, 0, 1);
  }
  if (fd < 0) return false;
  bool ok = true;
  for (int i = 0; ok && i < FRAMES; ++i) {
    const std::string line = "[b] latency probe " + std::to_string(i) + "\n";
    const auto start = clock_type::now();
    ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
         screen.wait_for_text(line.substr(0, line.size() - 1), LOST_MS);
    f->ms.push_back(ms_since(start));
  }
  close(fd);
  return ok;
}

}  // namespace

int main() {
  bench::print_build_note();
  std::vector<double> varnel_medians, cat_medians;
  int held = 0;
  for (int r = 0; r < RUNS; ++r) {
    run_figures v, c;
    if (!run_varnel(&v) || !run_cat(&c)) {
      std::fprintf(stderr, "the latency run did not complete\n");
      return 1;
    }
    varnel_medians.push_back(bench::median(v.ms));
    cat_medians.push_back(bench::median(c.ms));
    held += v.held;
    std::sort(v.ms.begin(), v.ms.end());
    std::printf("run %d: SAY frame to screen over %d frames: median %.3f ms, 99th percentile %.3f ms, max %.3f ms, "
                "%d held back; cat of the line: median %.3f ms\n",
                r + 1, FRAMES, varnel_medians.back(), v.ms[v.ms.size() * 99 / 100], v.ms.back(), v.held,
                cat_medians.back());
  }
  bench::print_figure("one SAY frame to the screen, median (vs cat of the line)", bench::median(varnel_medians), "ms",
                      bench::median(cat_medians), REFERENCE_GOAL);
  char label[96];
  std::snprintf(label, sizeof label, "one SAY frame: frames held back over %d ms (of %d)", HELD_MS, RUNS * FRAMES);
  bench::print_figure(label, held, "frames", -1, "<=0");
  return 0;
}
