// Benchmark: the time from the server's send of one SAY frame to its text on the terminal
// (the pseudo-terminal's output read through libvterm), each frame sent only once the one
// before is on screen, against two floors on identical terminals: the floor client
// (bench/floor) sent the same frames, and `cat` copying the same line from a FIFO. The
// scripted server sends each frame at once (TCP_NODELAY), so no frame waits for the
// acknowledgement of the one before.
//
// The three run side by side, each connected and its window already full (so every new
// line lands on the row above the cursor, where it is looked for), and take turns frame by
// frame, so that the machine's moments fall on all three alike. A frame still not on
// screen HELD_MS after its send, with nothing further arriving, is held back; the figure is
// their count. Figures: the median and the worst of FRAMES frames. A fourth terminal runs
// varnel with the example settings file (every setting at its recommended value) in the
// same turns: its median is judged against varnel's without settings.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "bench/bench_common.h"
#include "bench/figures.h"
#include "bench/floor/floor.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int FRAMES = 200;
constexpr int HELD_MS = 500;  // far above any scheduling delay, far below a lost frame
constexpr int LOST_MS = 10000;
constexpr const char* MEDIAN_GOAL = "1.1";  // times the floor client's
constexpr const char* WORST_GOAL = "<=5";   // ms
constexpr const char* SETTINGS_GOAL = "1.1";  // with the example settings, times without

enum side { VARNEL, FLOOR, CAT, SETTINGS, SIDES };
constexpr const char* SIDE_NAMES[] = {"varnel", "floor client", "cat", "varnel with the example settings"};

// One side: its terminal, and how a line reaches it (as a frame, or written to cat).
struct latency_side {
  pty_screen* screen = nullptr;
  std::function<bool(const std::string&)> send;
  std::vector<double> ms;
  int held = 0;
};

// The line shown on the row above the cursor: where a following window's newest line is,
// and where cat's last line is once the screen scrolls.
bool shown_above_cursor(const pty_screen& s, const std::string& shown) {
  const int row = s.cursor_row() - 1;
  return row >= 0 && s.row_text(row).find(shown) != std::string::npos;
}

// Sends `text` and waits until it shows; false when it never does.
bool time_line(latency_side* side, const std::string& text) {
  const std::string shown = "[b] " + text;
  const auto start = clock_type::now();
  if (!side->send(text)) return false;
  auto shows = [&](const pty_screen& s) { return shown_above_cursor(s, shown); };
  if (!side->screen->wait_for(shows, HELD_MS)) {
    ++side->held;
    if (!side->screen->wait_for(shows, LOST_MS)) return false;
  }
  side->ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
  return true;
}

// Lines until the window is full and the newest shows above the cursor.
bool fill(latency_side* side, int lines) {
  for (int i = 0; i < lines; ++i) {
    if (!side->send("fill " + std::to_string(i))) return false;
  }
  const std::string last = "[b] fill " + std::to_string(lines - 1);
  return side->screen->wait_for([&](const pty_screen& s) { return shown_above_cursor(s, last); }, LOST_MS);
}

bool send_say(LoopbackServer* server, const std::string& text) { return server->send("SAY\nb\n" + text + "\n\n"); }

}  // namespace

int main() {
  bench::print_build_note();
  latency_side sides[SIDES];

  e2e::client_session varnel;
  if (!bench::connect(varnel)) return 1;
  sides[VARNEL].screen = &varnel.screen;
  sides[VARNEL].send = [&](const std::string& text) { return send_say(&varnel.server, text); };

  e2e::client_session configured;
  const std::string example = bench::example_settings();
  if (example.empty()) {
    std::fprintf(stderr, "no example settings file at %s\n", bench::example_settings_path().c_str());
    return 1;
  }
  configured.use_settings(example);
  if (!bench::connect(configured)) return 1;
  sides[SETTINGS].screen = &configured.screen;
  sides[SETTINGS].send = [&](const std::string& text) { return send_say(&configured.server, text); };

  LoopbackServer floor_server;
  pty_screen floor_screen;
  if (!floor_screen.spawn({e2e::binary(bench::FLOOR_PROGRAM), "127.0.0.1", std::to_string(floor_server.port()), "bench"}) ||
      !floor_server.accept(10000) || floor_server.read_until("\n\n", 10000) != "BEGIN\nbench\n\n" ||
      !floor_screen.wait_for_text(bench::FLOOR_TITLE, 10000)) {
    std::fprintf(stderr, "the floor client did not connect and show its screen\n");
    return 1;
  }
  sides[FLOOR].screen = &floor_screen;
  sides[FLOOR].send = [&](const std::string& text) { return send_say(&floor_server, text); };

  ScratchDir dir;
  const std::string fifo = dir.file("lines");
  pty_screen cat_screen;
  if (mkfifo(fifo.c_str(), 0600) != 0 || !cat_screen.spawn({"cat", fifo})) return 1;
  int cat_fd = -1;
  const auto end = clock_type::now() + std::chrono::seconds(10);
  while (cat_fd < 0 && clock_type::now() < end) {
    cat_fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until cat opens it
    if (cat_fd < 0) poll(nullptr, 0, 1);
  }
  if (cat_fd < 0 || fcntl(cat_fd, F_SETFL, 0) != 0) {
    std::fprintf(stderr, "cat did not open its FIFO\n");
    return 1;
  }
  sides[CAT].screen = &cat_screen;
  sides[CAT].send = [&](const std::string& text) {
    const std::string line = "[b] " + text + "\n";
    return write(cat_fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };

  // The clients' windows have rows - 3 rows; cat's screen scrolls after `rows` lines.
  const int rows = varnel.screen.rows();
  if (!fill(&sides[VARNEL], rows - 3) || !fill(&sides[FLOOR], rows - 3) || !fill(&sides[CAT], rows) ||
      !fill(&sides[SETTINGS], rows - 3)) {
    std::fprintf(stderr, "a window did not fill\n");
    return 1;
  }
  for (int i = 0; i < FRAMES; ++i) {
    for (int k = 0; k < SIDES; ++k) {
      const int s = (i + k) % SIDES;
      if (!time_line(&sides[s], "latency probe " + std::to_string(i))) {
        std::fprintf(stderr, "%s: frame %d did not show\n", SIDE_NAMES[s], i);
        return 1;
      }
    }
  }
  close(cat_fd);

  for (int s = 0; s < SIDES; ++s) {
    std::vector<double> v = sides[s].ms;
    std::sort(v.begin(), v.end());
    std::printf("%s: %d frames to the screen: median %.3f ms, 90th percentile %.3f ms, 99th %.3f ms, worst %.3f ms, "
                "%d held back\n",
                SIDE_NAMES[s], FRAMES, bench::median(v), v[v.size() * 90 / 100], v[v.size() * 99 / 100], v.back(),
                sides[s].held);
  }
  using bench::median;
  using bench::worst;
  bench::print_figure("one SAY frame to the screen, median", median(sides[VARNEL].ms), "ms", median(sides[FLOOR].ms),
                      MEDIAN_GOAL, median(sides[CAT].ms));
  char label[96];
  std::snprintf(label, sizeof label, "one SAY frame to the screen, worst of %d", FRAMES);
  bench::print_figure(label, worst(sides[VARNEL].ms), "ms", worst(sides[FLOOR].ms), WORST_GOAL, worst(sides[CAT].ms));
  std::snprintf(label, sizeof label, "one SAY frame: frames held back over %d ms (of %d)", HELD_MS, FRAMES);
  bench::print_figure(label, sides[VARNEL].held, "frames", sides[FLOOR].held, "<=0", sides[CAT].held);
  bench::print_figure("one SAY frame to the screen, median, with the example settings (vs without)",
                      median(sides[SETTINGS].ms), "ms", median(sides[VARNEL].ms), SETTINGS_GOAL);
  std::snprintf(label, sizeof label, "one SAY frame to the screen, worst of %d, with the example settings (vs without)", FRAMES);
  bench::print_figure(label, worst(sides[SETTINGS].ms), "ms", worst(sides[VARNEL].ms), "-");
  return 0;
}
