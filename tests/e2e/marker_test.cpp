// The history's settings through the real binary on a real terminal: `scrollback` (how far
// back PgUp reaches) and `marker` (the last row counts the texts that arrived while the
// window was scrolled back, Down shows them, Ctrl-End and Alt-End bring the newest line and
// the window follows again; also once the ring has wrapped into the window). Without the
// marker those keys do nothing and the last row stays empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

const std::string PGUP = "\x1b[5~";
const std::string DOWN = "\x1b[B";
const std::string CTRL_END = "\x1b[1;5F";
const std::string ALT_END = "\x1b[1;3F";

// SAY frames "line first" to "line last", from n.
std::string lines(int first, int last) {
  std::string frames;
  for (int i = first; i <= last; ++i) frames += "SAY\nn\nline " + std::to_string(i) + "\n\n";
  return frames;
}
std::string line(int i) { return "[n] line " + std::to_string(i); }

bool row_is(client_session& s, int row, const std::string& text) {
  return s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(row)) == text; }, 10000);
}

// Keys, then a character typed after them: once it shows on the input row the keys before
// it have been handled (the keyboard takes them in order).
bool keys_handled(client_session& s, const std::string& keys) {
  static int typed = 0;
  const std::string mark(1, static_cast<char>('a' + typed++ % 26));
  if (!s.screen.send(keys + mark)) return false;
  const bool shown = s.screen.wait_for(
      [&](const pty_screen& p) { return e2e::rtrim(p.row_text(23)).find(mark) != std::string::npos; }, 10000);
  return shown && s.screen.send("\x7f");  // and rubbed out again
}

TEST(Scrollback, PgUpReachesAsFarBackAsTheSettingKeeps) {
  struct depth_case {
    std::string settings;
    int oldest;  // the first line PgUp reaches of 300
  };
  const std::vector<depth_case> cases = {
      {"", 251}, {"scrollback = 2000\n", 1}, {"scrollback = 100\n", 201}, {"scrollback = 10000\n", 1}};
  for (const depth_case& c : cases) {
    SCOPED_TRACE(c.settings);
    client_session s;
    if (!c.settings.empty()) s.use_settings(c.settings);
    ASSERT_TRUE(s.connect());
    ASSERT_TRUE(s.server.send(lines(1, 300)));
    ASSERT_TRUE(row_is(s, 22, line(300)));
    std::string keys;
    for (int i = 0; i < 30; ++i) keys += PGUP;
    ASSERT_TRUE(s.screen.send(keys));
    EXPECT_TRUE(row_is(s, 1, line(c.oldest))) << s.screen.screen_text();
    EXPECT_TRUE(row_is(s, 22, line(c.oldest + 21)));
    EXPECT_EQ(e2e::rtrim(s.screen.row_text(24)), "");
  }
}

TEST(Marker, TheLastRowCountsTextsThatArrivedOutOfViewUntilTheyShow) {
  client_session s;
  s.use_settings("marker = on\n");
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.server.send(lines(1, 40)));
  ASSERT_TRUE(row_is(s, 22, line(40)));
  ASSERT_TRUE(s.screen.send(PGUP));  // back 11: line 29 on the last row
  ASSERT_TRUE(row_is(s, 22, line(29)));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(24)), "");
  ASSERT_TRUE(s.server.send(lines(41, 43)));
  ASSERT_TRUE(row_is(s, 24, "-- 3 new --")) << s.screen.screen_text();
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(22)), line(29)) << "the window stays where it is";
  // In the bar's colours (bright white on blue).
  EXPECT_EQ(s.screen.cell(24, 0).bg.index, 12);
  // Down over the lines seen before, then over the new ones, one at a time.
  std::string downs;
  for (int i = 0; i < 11; ++i) downs += DOWN;
  ASSERT_TRUE(s.screen.send(downs));
  ASSERT_TRUE(row_is(s, 22, line(40)));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(24)), "-- 3 new --");
  ASSERT_TRUE(s.screen.send(DOWN));
  ASSERT_TRUE(row_is(s, 24, "-- 2 new --"));
  // Ctrl-End: the newest line, the row emptied, and the window follows again.
  ASSERT_TRUE(s.screen.send(CTRL_END));
  ASSERT_TRUE(row_is(s, 22, line(43)));
  ASSERT_TRUE(row_is(s, 24, ""));
  ASSERT_TRUE(s.server.send(lines(44, 44)));
  ASSERT_TRUE(row_is(s, 22, line(44)));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(24)), "");
  // The keys' ends do not reach the input line, which keeps what is typed.
  EXPECT_EQ(s.type("kept\r"), "SAY\nkept\n\n");
}

// A ring of 50 slots that wrapped: scrolled back to its oldest line, the window moves along
// with every new line, and the texts below it count until they pass through it.
TEST(Marker, WithARingThatWrappedAltEndBringsTheNewestLine) {
  client_session s;
  s.use_settings("marker = on\nscrollback = 50\n");
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.server.send(lines(1, 60)));
  ASSERT_TRUE(row_is(s, 22, line(60)));
  ASSERT_TRUE(s.screen.send(PGUP + PGUP + PGUP + PGUP));
  ASSERT_TRUE(row_is(s, 1, line(11)));  // the oldest line the ring keeps
  ASSERT_TRUE(s.server.send(lines(61, 65)));
  ASSERT_TRUE(row_is(s, 24, "-- 5 new --")) << s.screen.screen_text();
  EXPECT_TRUE(row_is(s, 1, line(16))) << "the window begins with the oldest line";
  ASSERT_TRUE(s.screen.send(ALT_END));
  ASSERT_TRUE(row_is(s, 22, line(65)));
  ASSERT_TRUE(row_is(s, 24, ""));
  ASSERT_TRUE(s.server.send(lines(66, 66)));
  EXPECT_TRUE(row_is(s, 22, line(66)));
}

// Without the setting: the last row stays empty, and Ctrl-End and Alt-End leave the window
// where it is (keys without a meaning, as before).
TEST(Marker, WithoutTheSettingTheKeysDoNothingAndTheRowStaysEmpty) {
  client_session s;
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.server.send(lines(1, 40)));
  ASSERT_TRUE(row_is(s, 22, line(40)));
  ASSERT_TRUE(s.screen.send(PGUP));
  ASSERT_TRUE(row_is(s, 22, line(29)));
  ASSERT_TRUE(s.server.send(lines(41, 43)));
  ASSERT_TRUE(keys_handled(s, CTRL_END + ALT_END));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(22)), line(29));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(24)), "");
  EXPECT_EQ(s.type("x\r"), "SAY\nx\n\n");
}

}  // namespace
