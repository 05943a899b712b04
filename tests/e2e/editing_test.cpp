// The editing keys through the real varnel binary on a real terminal: with `editing = on`
// each moves, cuts and puts back by whole characters; without the setting each is what the
// design makes of it (a control key does nothing, Alt-x is x). What the server receives is
// checked byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

constexpr int INPUT_ROW = 23;
constexpr int WAIT_MS = 10000;

// Keys as a terminal sends them.
const std::string CTRL_A = "\x01", CTRL_E = "\x05", CTRL_K = "\x0b", CTRL_U = "\x15", CTRL_W = "\x17",
                  CTRL_Y = "\x19", HOME = "\x1b[H", END = "\x1b[F", CTRL_LEFT = "\x1b[1;5D",
                  CTRL_RIGHT = "\x1b[1;5C", ALT_B = "\x1b" "b", ALT_F = "\x1b" "f";

// Each case is typed as a line of its own and finished with Enter: the SAY the server gets
// with the setting, and without it. Japanese is typed in UTF-8 and goes out in code page 932.
TEST(EditingKeys, EachKeyWithTheSettingAndWithout) {
  struct {
    const char* name;
    std::string typed;
    std::string on, off;  // the line sent
  } cases[] = {
      {"Ctrl-A, then typing at the start", "world" + CTRL_A + "hello ", "hello world", "worldhello "},
      {"Home and End", "abc" + HOME + "x" + END + "y", "xabcy", "abcxy"},
      {"Ctrl-A and Ctrl-E", "ab" + CTRL_A + "1" + CTRL_E + "2", "1ab2", "ab12"},
      {"Ctrl-W", "one two three" + CTRL_W, "one two ", "one two three"},
      {"Ctrl-Left, Ctrl-K, Ctrl-A, Ctrl-Y", "one two" + CTRL_LEFT + CTRL_K + CTRL_A + CTRL_Y + " ", "two one ",
       "one two "},
      {"Ctrl-Right", "one two" + CTRL_A + CTRL_RIGHT + "!", "one! two", "one two!"},
      {"Alt-F twice", "a b c" + HOME + ALT_F + ALT_F + "X", "a bX c", "a b cffX"},
      {"Alt-B over kanji, Ctrl-U", "日本 語" + ALT_B + CTRL_U, "\x8c\xea", "\x93\xfa\x96\x7b \x8c\xea" "b"},
      {"Ctrl-W stops at the ideographic space", "日本\xe3\x80\x80語" + CTRL_W, "\x93\xfa\x96\x7b\x81\x40",
       "\x93\xfa\x96\x7b\x81\x40\x8c\xea"},
      {"Ctrl-W twice, Ctrl-Y: both words back", "x one two" + CTRL_W + CTRL_W + CTRL_Y + CTRL_Y, "x one twoone two",
       "x one two"},
      {"Ctrl-U at the start cuts nothing, Ctrl-Y the last cut", "ab" + CTRL_A + CTRL_U + CTRL_Y, "one twoab", "ab"},
  };
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "editing = on" : "no settings file");
    client_session s;
    if (on) s.use_settings("editing = on\n");
    ASSERT_TRUE(s.connect());
    for (const auto& c : cases) {
      EXPECT_EQ(s.type(c.typed + "\r"), "SAY\n" + (on ? c.on : c.off) + "\n\n") << c.name;
    }
  }
}

// At the line's bound: 256 bytes of one-byte and double-byte characters, cut whole and put
// back whole, the input row showing the start after Ctrl-A and the end after End; the line
// goes out as 255 bytes cut between characters.
TEST(EditingKeys, ALineAtItsBoundIsCutAndPutBackWhole) {
  client_session s;
  s.use_settings("editing = on\n");
  ASSERT_TRUE(s.connect());
  std::string typed(200, 'a'), sent(200, 'a');
  for (int i = 0; i < 28; ++i) {
    typed += "日";
    if (i < 27) sent += "\x93\xfa";
  }
  ASSERT_TRUE(s.screen.send(typed + CTRL_A));
  EXPECT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) { return p.row_text(INPUT_ROW) == std::string(80, 'a') && p.cursor_col() == 0; }, WAIT_MS))
      << s.screen.row_text(INPUT_ROW);
  ASSERT_TRUE(s.screen.send(CTRL_K));
  EXPECT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(INPUT_ROW)).empty(); }, WAIT_MS));
  ASSERT_TRUE(s.screen.send(CTRL_Y + HOME + END));
  // The end of the line in view, as typing it left it: the cursor past the last kanji.
  EXPECT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) { return e2e::rtrim(p.row_text(INPUT_ROW)).ends_with("日日日") && p.cursor_col() >= 79; },
      WAIT_MS))
      << s.screen.row_text(INPUT_ROW) << " cursor " << s.screen.cursor_col();
  EXPECT_EQ(s.type("x\r"), "SAY\n" + sent + "\n\n");  // x found no room
}

}  // namespace
