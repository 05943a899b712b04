// Recall of the lines sent through the real varnel binary on a real terminal: Ctrl-P and
// Ctrl-N (Alt-Up, Alt-Down) walk the last N lines, commands included, the line being typed
// kept; Up and Down still scroll the history; without the setting the keys do nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

constexpr int INPUT_ROW = 23;
constexpr int WAIT_MS = 10000;
const std::string CTRL_P = "\x10", CTRL_N = "\x0e", ALT_UP = "\x1b[1;3A", ALT_DOWN = "\x1b[1;3B";

bool input_row_shows(client_session& s, const std::string& text) {
  return s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(INPUT_ROW)) == text; }, WAIT_MS);
}

TEST(RecallKeys, WithoutTheSettingTheKeysDoNothing) {
  client_session s;
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.type("one\r"), "SAY\none\n\n");
  EXPECT_EQ(s.type(CTRL_P + ALT_UP + CTRL_N + ALT_DOWN + "\r"), "SAY\n\n");  // an empty line,
  EXPECT_EQ(s.server.read_exact(1, WAIT_MS), "\n");                             // its stray LF
}

// recall = 3: the empty line and the repeat are not kept, the oldest gives way; the walk
// stays at the oldest, comes back past the newest to the line being typed, and a recalled
// command is a command again.
TEST(RecallKeys, TheLastLinesSentComeBack) {
  client_session s;
  s.use_settings("recall = 3\n");
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.type("one\r"), "SAY\none\n\n");
  EXPECT_EQ(s.type("/who\r"), "WHOALL\nalice\n\n");
  EXPECT_EQ(s.type("\r"), "SAY\n\n");
  EXPECT_EQ(s.server.read_exact(1, WAIT_MS), "\n");
  EXPECT_EQ(s.type("two\r"), "SAY\ntwo\n\n");
  EXPECT_EQ(s.type("two\r"), "SAY\ntwo\n\n");
  EXPECT_EQ(s.type("日本\r"), "SAY\n\x93\xfa\x96\x7b\n\n");

  ASSERT_TRUE(s.screen.send("draft"));
  ASSERT_TRUE(input_row_shows(s, "draft"));
  const struct {
    std::string key, shown;
  } walk[] = {
      {CTRL_P, "日本"}, {ALT_UP, "two"}, {CTRL_P, "/who"}, {CTRL_P, "/who"},  // "one" gave way
      {CTRL_N, "two"},  {ALT_DOWN, "日本"}, {CTRL_N, "draft"}, {CTRL_N, "draft"},
  };
  for (const auto& step : walk) {
    ASSERT_TRUE(s.screen.send(step.key));
    EXPECT_TRUE(input_row_shows(s, step.shown)) << step.shown << ": " << s.screen.row_text(INPUT_ROW);
  }
  EXPECT_EQ(s.screen.cursor_col(), 5);
  EXPECT_EQ(s.type("!\r"), "SAY\ndraft!\n\n");
  EXPECT_EQ(s.type(CTRL_P + CTRL_P + CTRL_P + CTRL_P + "\r"), "SAY\ntwo\n\n");  // the oldest of three now
  EXPECT_EQ(s.type("/who\r"), "WHOALL\nalice\n\n");
  EXPECT_EQ(s.type(CTRL_P + "\r"), "WHOALL\nalice\n\n");  // a recalled command is a command
}

// Up and Down scroll the history as designed while recall is on; the line stays.
TEST(RecallKeys, UpAndDownStillScrollTheHistory) {
  client_session s;
  s.use_settings("recall = 100\n");
  ASSERT_TRUE(s.connect());
  std::string frames;
  for (int i = 1; i <= 30; ++i) frames += "SAY\nn\nline " + std::to_string(i) + "\n\n";
  ASSERT_TRUE(s.show(frames, "[n] line 30"));
  EXPECT_EQ(s.type("sent\r"), "SAY\nsent\n\n");
  ASSERT_TRUE(s.screen.send("\x1b[A"));
  EXPECT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(22)) == "[n] line 29"; }, WAIT_MS));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(INPUT_ROW)), "");
  ASSERT_TRUE(s.screen.send(CTRL_P));
  EXPECT_TRUE(input_row_shows(s, "sent"));
  ASSERT_TRUE(s.screen.send("\x1b[B"));
  EXPECT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(22)) == "[n] line 30"; }, WAIT_MS));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(INPUT_ROW)), "sent");
}

// A line of 255 bytes of kanji and ASCII comes back byte for byte; a recalled line is
// edited as any line is.
TEST(RecallKeys, ALongJapaneseLineComesBackWhole) {
  client_session s;
  s.use_settings("recall = 1\n");
  ASSERT_TRUE(s.connect());
  std::string typed = "x", sent = "x";
  for (int i = 0; i < 127; ++i) {
    typed += "語";
    sent += "\x8c\xea";
  }
  EXPECT_EQ(s.type(typed + "\r"), "SAY\n" + sent + "\n\n");
  EXPECT_EQ(s.type(CTRL_P + "\r"), "SAY\n" + sent + "\n\n");
  EXPECT_EQ(s.type(CTRL_P + "\x08\x08\r"), "SAY\n" + sent.substr(0, sent.size() - 4) + "\n\n");
  EXPECT_EQ(s.type(CTRL_P + "\r"), "SAY\n" + sent.substr(0, sent.size() - 4) + "\n\n");  // the newest now
}

}  // namespace
