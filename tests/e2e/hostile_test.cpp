// Hostile bytes from the server reach the real varnel binary: nothing is obeyed by the
// terminal, everything shows as text or visible substitutes, and the next valid frame is
// still handled.
#include <gtest/gtest.h>

#include <random>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

bool no_raw_controls(const std::string& row) {
  for (unsigned char c : row)
    if (c < 0x20 || c == 0x7F) return false;
  return row.find("\xc2\x80") == std::string::npos && row.find("\xc2\x9b") == std::string::npos;
}

TEST(Hostile, EscapesAndControlsShowAsSubstitutes) {
  client_session s;
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.show("SAY\nx\nfirst line\n\n", "[x] first line"));
  struct hostile {
    std::string text;   // as the server sends it
    std::string shown;  // the row, UTF-8; "" when only its start is checked
  };
  const hostile cases[] = {
      {"\x1b]0;title\x07", "[x] ␛]0;title␇"},
      {"\x1b]52;c;Y2F0\x07", "[x] ␛]52;c;Y2F0␇"},
      {"\x1b[2J\x1b[21t", "[x] ␛[2J␛[21t"},
      {"\x1bPq#0;1\x1b\\", "[x] ␛Pq#0;1␛\\"},
      {"\x07\x08\x08z", "[x] ␇␈␈z"},
      {"%s%s%n%x%9999999d", "[x] %s%s%n%x%9999999d"},
      {"\x95\x5C|\x83\x5C", "[x] 表|ソ"},  // trail bytes 0x5C, 0x7C-range are part of their characters
      {"\x81\x7F\x81\xFD\x83\xD9\xF0\x40\x80\xA0\xFD\xFE\xFF", ""},
      {"\r\rtail", "[x] ␍␍tail"},
      {std::string("a\0b", 3), "[x] a"},  // NUL ends the line's text
  };
  int row = 2;
  for (const hostile& h : cases) {
    std::string end = "end" + std::to_string(row);  // a marker after each case: it has been drawn
    ASSERT_TRUE(s.show("SAY\nx\n" + h.text + "\n\nSAY\nx\n" + end + "\n\n", end)) << h.text;
    std::string shown = e2e::rtrim(s.screen.row_text(row));
    EXPECT_TRUE(no_raw_controls(shown)) << shown;
    if (!h.shown.empty()) {
      EXPECT_EQ(shown, h.shown);
    } else {
      EXPECT_EQ(shown.rfind("[x] ", 0), 0u) << shown;
    }
    row += 2;
  }
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(1)), "[x] first line");  // "\x1b[2J" not obeyed
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(0)), e2e::title_text);
  EXPECT_EQ(s.screen.title_changes(), 0);
  EXPECT_EQ(s.screen.bells(), 0);
  EXPECT_TRUE(s.screen.alt_screen());
  EXPECT_EQ(pty_find_stray_controls(s.screen.raw_output()), "");
}

// Frames that break the rules: overlong, without an end, random bytes. The client keeps
// running and the next valid frame shows.
TEST(Hostile, BrokenFramesAndRandomBytes) {
  client_session s;
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.server.send(std::string(5000, 'A') + "\n\n"));  // 5000 bytes, no frame fits
  EXPECT_TRUE(s.show("SAY\nx\nafter overlong\n\n", "[x] after overlong"));
  ASSERT_TRUE(s.server.send("SAY\nx\n" + std::string(1000, '\x82') + "\n\n"));  // lone lead bytes
  EXPECT_TRUE(s.show("SAY\nx\nafter leads\n\n", "[x] after leads"));
  std::string many = "WHO";
  for (int i = 0; i < 300; ++i) many += "\nm";
  ASSERT_TRUE(s.server.send(many + "\n\n"));  // 300 argument lines
  EXPECT_TRUE(s.show("SAY\nx\nafter many\n\n", "[x] after many"));

  std::mt19937 rng(1220);
  for (int round = 0; round < 20; ++round) {
    std::string junk;
    size_t n = 1 + rng() % 2000;
    for (size_t i = 0; i < n; ++i) junk.push_back(static_cast<char>(rng()));
    if (junk.back() == '\n') junk.back() = 'z';  // else the LFs below would pair differently
    ASSERT_TRUE(s.server.send(junk));
    // Two frame ends: whatever was held is finished or dropped, then a frame of its own.
    std::string marker = "round " + std::to_string(round);
    ASSERT_TRUE(s.show("\n\n\n\nSAY\nx\n" + marker + "\n\n", "[x] " + marker)) << round;
  }
  EXPECT_EQ(s.screen.title_changes(), 0);
  EXPECT_TRUE(s.screen.alt_screen());
  EXPECT_EQ(pty_find_stray_controls(s.screen.raw_output()), "");
  EXPECT_EQ(s.screen.wait_exit(0), -1);  // still running
}

// A server flooding frames while it also drips bytes one at a time: every frame is shown
// whole, double-byte characters split across reads included.
TEST(Hostile, DripAndFlood) {
  client_session s;
  ASSERT_TRUE(s.connect());
  std::string frame = "SAY\n\x93\xE4\n\x93\xFA\x96\x7B\x8C\xEA\n\n";  // [謎] 日本語
  for (char c : frame) ASSERT_TRUE(s.server.send(std::string(1, c)));
  EXPECT_TRUE(s.screen.wait_for_text("[謎] 日本語", 10000));
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += "SAY\nf\nflood " + std::to_string(i) + "\n\n";
  ASSERT_TRUE(s.server.send(flood));
  EXPECT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(22)) == "[f] flood 2999"; }, 30000));
  EXPECT_EQ(s.type("/who\r"), "WHOALL\nalice\n\n");  // the keyboard is still served
}

}  // namespace
