// The one wait and a display that paces its frames: a held frame waits only while there is
// more to read.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "pc/bios.h"
#include "pc/wait.h"
#include "tests/support/memory_display.h"

namespace {

// A frame held back by its pacing goes out in the wait that finds nothing ready (the socket
// has run dry), and stays held in one that returns with a descriptor ready.
TEST(Wait, AHeldFrameGoesOutOnceNothingIsReady) {
  const struct {
    const char* name;
    bool ready;     // the descriptor has a byte when the wait begins
    int pace_us;    // the display's pacing; 0: frames at once
    int frames;     // what the wait wrote
  } cases[] = {
      {"held, nothing ready", false, 5000000, 1},
      {"held, a byte ready", true, 5000000, 0},
      {"not paced, a byte ready", true, 0, 1},
  };
  for (const auto& c : cases) {
    memory_display_use(80, 25, true);
    memory_display_pace(c.pace_us);
    ASSERT_EQ(display_open(), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    if (c.ready) {
      ASSERT_EQ(write(fds[1], "x", 1), 1);
    }
    bios_update_screen(0, 80, 0);
    pollfd p{fds[0], POLLIN, 0};
    EXPECT_EQ(wait_events(&p, 1, 0, WAIT_STACK), c.ready ? 1 : 0) << c.name;
    EXPECT_EQ(memory_display_flushes(), c.frames) << c.name;
    display_close();
    close(fds[0]);
    close(fds[1]);
  }
}

}  // namespace
