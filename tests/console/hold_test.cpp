// The held screen on the in-memory display: why and "press any key" on the last row, cut
// so that the words after the reason stay in view; keys typed before the hold dropped; the
// scroll keys moving the history as ever; every other key ending the hold.
#include <gtest/gtest.h>

#include <string>

#include "console/history.h"
#include "console/hold.h"
#include "console/input.h"
#include "console/status.h"
#include "pc/keyboard.h"
#include "tests/console/console_fixture.h"

namespace {

class Hold : public MemoryConsole {
 protected:
  void open(int columns, int rows) {
    keyboard_reset();
    MemoryConsole::open(columns, rows);
    input_reset();
  }
  void TearDown() override {
    status_clear();
    MemoryConsole::TearDown();
    keyboard_reset();
  }
  static std::string row_text(int16_t row) {
    std::string s;
    for (int16_t k = 0; k < console.screen_columns; ++k) s += static_cast<char>(video_cell(row, k)[0]);
    return s;
  }
  // A row of `columns` cells holding `text`, empty cells after it.
  static std::string cells(const std::string& text, int columns) {
    return text + std::string(static_cast<size_t>(columns) - text.size(), '\0');
  }
};

TEST_F(Hold, TheLastRowSaysWhyAndPressAnyKeyAtEveryWidth) {
  struct width_case {
    const char* name;
    int columns;
    std::string why;
    std::string shown;
  };
  const width_case cases[] = {
      {"room for all", 80, "the server closed the connection", "the server closed the connection -- press any key"},
      {"the reason cut, the words kept", 30, "the server closed the connection", "the server cl -- press any key"},
      // 13 bytes are left for the reason: the kanji that would take the 13th and 14th waits.
      {"never half a character", 30, "abcdefghijkl\x93\xfa\x93\xfa", "abcdefghijkl -- press any key"},
      {"a server's text as it came", 60, "the server closed the connection: \x1b[2J\x93\xfa",
       "the server closed the connection: \x1b[2J\x93\xfa -- press any key"},
      {"too narrow for both: what fits", 12, "the server closed", "the server c"},
  };
  for (const width_case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.columns, 8);
    hold_begin(c.why.c_str());
    EXPECT_TRUE(status_shown());
    EXPECT_EQ(row_text(7), cells(c.shown, c.columns));
    EXPECT_EQ(video_cell(7, 0)[1], BAR_ATTR);
    TearDown();
  }
}

TEST_F(Hold, KeysTypedBeforeItAreDroppedAndTheScrollKeysDoNotEndIt) {
  open(80, 25);
  for (int i = 0; i < 40; ++i) history_append(("line " + std::to_string(i)).c_str());
  const std::string typed = "ab\r";
  keyboard_feed_bytes(typed.data(), typed.size());
  hold_begin("the server reset the connection");
  EXPECT_FALSE(hold_key_step());  // what was typed before is gone, unseen by the editor
  EXPECT_EQ(input_length(), 0);

  struct scroll_case {
    const char* name;
    std::string bytes;  // as the terminal sends the key
    int moved;          // window lines, newer positive
  };
  const scroll_case scrolls[] = {
      {"PgUp", "\x1b[5~", -11}, {"Up", "\x1b[A", -1}, {"Down", "\x1b[B", 1}, {"PgDn", "\x1b[6~", 11}};
  for (const scroll_case& c : scrolls) {
    SCOPED_TRACE(c.name);
    const int16_t top = history_top();
    keyboard_feed_bytes(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(hold_key_step());
    EXPECT_EQ((history_top() - top + history_capacity()) % history_capacity(),
              (c.moved + history_capacity()) % history_capacity());
    EXPECT_TRUE(status_shown());
    EXPECT_EQ(input_length(), 0);
  }
}

TEST_F(Hold, AnyOtherKeyEndsIt) {
  const char* const keys[] = {"x", "\r", "\x7f", "\x1b[D", "\x1b[11~", "\x1b[3~", "\t", "\x1b", "\xe6\x97\xa5" /* 日 */};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    open(80, 25);
    hold_begin("the server closed the connection");
    EXPECT_FALSE(hold_key_step());  // nothing typed yet
    keyboard_feed_bytes(key, std::char_traits<char>::length(key));
    EXPECT_TRUE(hold_key_step());
    EXPECT_EQ(input_length(), 0);  // taken by the hold, not by the line
    TearDown();
  }
}

}  // namespace
