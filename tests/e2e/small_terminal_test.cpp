// The real client on a terminal made smaller than the screen it found: the input row and
// the cursor stay in sight while the user types, the newest history above them; grown
// back, the whole screen shows again.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

TEST(SmallTerminal, NobodyTypesBlind) {
  client_session s;
  ASSERT_TRUE(s.connect());
  std::string frames;
  for (int i = 1; i <= 30; ++i) frames += "SAY\nn\nline " + std::to_string(i) + "\n\n";
  ASSERT_TRUE(s.server.send(frames));
  ASSERT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(22)) == "[n] line 30"; },
                                10000));

  // 12 rows of 40 columns: the input row on the terminal's row 10, the history above it.
  s.screen.resize(12, 40);
  ASSERT_TRUE(s.screen.send("hello"));
  ASSERT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) { return p.text_at(10, 0, 5) == "hello" && p.cursor_row() == 10 && p.cursor_col() == 5; },
      10000))
      << s.screen.screen_text();
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(9)), "[n] line 30");
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(0)), "[n] line 21");
  EXPECT_TRUE(s.screen.cursor_visible());
  // New lines go on showing above the input row.
  ASSERT_TRUE(s.server.send("SAY\nn\nline 31\n\n"));
  EXPECT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(9)) == "[n] line 31"; }, 10000))
      << s.screen.screen_text();

  // Typing past the terminal's right edge: the columns around the cursor show.
  const std::string more = " and a great deal more than forty columns";  // 41 bytes
  ASSERT_TRUE(s.screen.send(more));
  ASSERT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) { return p.text_at(10, 0, 40).find("forty columns") != std::string::npos; }, 10000))
      << s.screen.screen_text();
  const int col = s.screen.cursor_col();
  EXPECT_EQ(s.screen.cursor_row(), 10);
  EXPECT_GT(col, 0);
  EXPECT_LT(col, 40);
  EXPECT_EQ(s.screen.text_at(10, col - 7, 7), "columns") << s.screen.screen_text();

  // Grown back: the whole screen, title, history and the line typed so far.
  s.screen.resize(25, 80);
  ASSERT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) {
        return p.row_text(0).rfind(e2e::title_text, 0) == 0 && e2e::rtrim(p.row_text(22)) == "[n] line 31" &&
               p.text_at(23, 0, 5) == "hello" && p.cursor_row() == 23 && p.cursor_col() == 46;
      },
      10000))
      << s.screen.screen_text();
  EXPECT_EQ(s.type("\r"), "SAY\nhello" + more + "\n\n");
}

}  // namespace
