// The history window of the real client on a terminal: a text that runs past the last row
// of a window not yet full moves the window on, and the texts after it show as they come.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

TEST(HistoryWindow, TextsAfterOneThatRanPastTheLastRowShowAsTheyCome) {
  client_session s;
  ASSERT_TRUE(s.connect());
  // 20 one-row texts, then one of 204 bytes ("[n] " and 200): three rows, one past the last.
  std::string frames;
  for (int i = 1; i <= 20; ++i) frames += "SAY\nn\nline " + std::to_string(i) + "\n\n";
  frames += "SAY\nn\n" + std::string(200, 'x') + "\n\n";
  ASSERT_TRUE(s.server.send(frames));
  auto row_is = [&](int row, const std::string& text) {
    return s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(row)) == text; }, 10000);
  };
  // The window moved on by one line: its newest line is on the last history row.
  EXPECT_TRUE(row_is(22, std::string(44, 'x'))) << s.screen.screen_text();
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(21)), std::string(80, 'x'));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(20)), "[n] " + std::string(76, 'x'));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(1)), "[n] line 2");
  // Each of the next texts shows at once, no key pressed.
  for (int i = 1; i <= 5; ++i) {
    const std::string text = "after " + std::to_string(i);
    ASSERT_TRUE(s.server.send("SAY\nn\n" + text + "\n\n"));
    EXPECT_TRUE(row_is(22, "[n] " + text)) << s.screen.screen_text();
  }
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(1)), "[n] line 7");
}

}  // namespace
