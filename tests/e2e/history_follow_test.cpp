// The history window of the real client on a terminal: a text that runs past the last row
// of a window not yet full moves the window on, and the texts after it show as they come; a
// text longer than a row is cut between its characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// 日 is 93 FA; cut out of step, its bytes make FA 93, 咩. "[bob] a" and 36 日 fill 79
// columns; the 37th would cross the row's end, so it begins the next row, and every row
// after it holds 40 whole characters.
TEST(HistoryWindow, DoubleByteCharactersAreNeverSplitAcrossRows) {
  client_session s;
  ASSERT_TRUE(s.connect());
  std::string text = "a";
  for (int i = 0; i < 200; ++i) text += "\x93\xFA";
  ASSERT_TRUE(s.server.send("SAY\nbob\n" + text + "\n\n"));
  auto kanji = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "日";
    return out;
  };
  const std::vector<std::string> rows = {"[bob] a" + kanji(36), kanji(40), kanji(40), kanji(40), kanji(40), kanji(4)};
  EXPECT_TRUE(s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(6)) == rows[5]; }, 10000))
      << s.screen.screen_text();
  EXPECT_EQ(s.history(6), rows) << s.screen.screen_text();
  EXPECT_EQ(s.screen.screen_text().find("咩"), std::string::npos) << s.screen.screen_text();
  EXPECT_EQ(s.screen.cell(1, 79).text, "") << "the row ends with an empty cell";
}

}  // namespace
