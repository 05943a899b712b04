// The history window on a real terminal: as it follows new lines and is scrolled back and
// forth, every history row the terminal shows is the one the ring holds there, however the
// terminal was told to move the text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/history.h"
#include "console/screen.h"
#include "pc/bios.h"
#include "pc/display.h"
#include "tests/support/pty_screen.h"

namespace {

constexpr int LINES_ADDED = 60;

// Line i: lines of differing lengths, every third with kanji (謎 = 0x93 0xE4).
std::string line_text(int i, bool utf8) {
  std::string s = "line " + std::to_string(i) + " ";
  s.append(static_cast<size_t>((i * 7) % 40), static_cast<char>('a' + i % 26));
  if (i % 3 == 0) s += utf8 ? " 謎謎" : " \x93\xE4\x93\xE4";
  return s;
}

// True when history rows 1..22 show lines first..first+21 (blank where i < 1).
bool window_shows(const pty_screen& s, int first) {
  for (int row = 1; row <= 22; ++row) {
    const int i = first + row - 1;
    std::string want = i >= 1 ? line_text(i, true) : "";
    std::string got = s.row_text(row);
    while (!got.empty() && got.back() == ' ') got.pop_back();
    while (!want.empty() && want.back() == ' ') want.pop_back();
    if (got != want) return false;
  }
  return true;
}

TEST(HistoryOnTerminal, FollowingAndScrollingShowTheRing) {
  int step[2];
  ASSERT_EQ(pipe(step), 0);
  pty_screen term(25, 80);
  ASSERT_TRUE(term.fork_run([&]() {
    close(step[1]);
    display_use_backend(nullptr);
    if (screen_open() != 0) return 2;
    char go = 0;
    for (int i = 1; i <= LINES_ADDED; ++i) history_append(line_text(i, false).c_str());
    // Each byte from the parent is the next move of the window; the frame is written before
    // each wait, as the chat loop does.
    const int moves[] = {-5, -1, 2, -11, 30};
    for (int n : moves) {
      display_flush();
      if (read(step[0], &go, 1) != 1) return 3;
      history_scroll(static_cast<int16_t>(n));
    }
    display_flush();
    if (read(step[0], &go, 1) != 1) return 3;
    screen_close();
    return 0;
  }));
  close(step[0]);
  // Following: the newest 22 lines.
  int first = LINES_ADDED - 21;
  EXPECT_TRUE(term.wait_for([&](const pty_screen& s) { return window_shows(s, first); }, 10000))
      << term.screen_text();
  // Back 5, back 1, forward 2, back 11, forward to the newest line again.
  const int expected_first[] = {first - 5, first - 6, first - 4, first - 15, first};
  for (int want : expected_first) {
    ASSERT_EQ(write(step[1], "g", 1), 1);
    EXPECT_TRUE(term.wait_for([&](const pty_screen& s) { return window_shows(s, want); }, 10000))
        << "window from line " << want << "\n" << term.screen_text();
  }
  EXPECT_EQ(term.row_text(0).rfind("Varnel client for DOS version 1.00", 0), 0u);
  ASSERT_EQ(write(step[1], "g", 1), 1);
  EXPECT_EQ(term.wait_exit(10000), 0);
  close(step[1]);
}

}  // namespace
