// The input row as the user meets it: keys from the PC keyboard queue, the line drawn into
// the in-memory display, the refresh and cursor requests, and the history scroll keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/history.h"
#include "console/input.h"
#include "console/video.h"
#include "pc/bios.h"
#include "tests/support/memory_display.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "tests/console/console_fixture.h"

namespace {

// The keys without a character code, as the keyboard queues them.
constexpr pc_key PRESS_UP = pc_key_of(SCAN_UP, 0), PRESS_DOWN = pc_key_of(SCAN_DOWN, 0);
constexpr pc_key PRESS_PGUP = pc_key_of(SCAN_PGUP, 0), PRESS_PGDN = pc_key_of(SCAN_PGDN, 0);
constexpr pc_key PRESS_LEFT = pc_key_of(SCAN_LEFT, 0), PRESS_RIGHT = pc_key_of(SCAN_RIGHT, 0);
constexpr pc_key PRESS_DELETE = pc_key_of(SCAN_DELETE, 0);

// A console with its empty input row drawn, as the console start leaves it.
class InputRow : public MemoryConsole {
 protected:
  void open(int columns, int rows) {
    keyboard_reset();
    MemoryConsole::open(columns, rows);
    input_reset();
    memory_display_clear();
  }
  void SetUp() override { open(80, 25); }
  void TearDown() override {
    MemoryConsole::TearDown();
    keyboard_reset();
  }

  // Feeds typed bytes a few at a time (the key queue is short) and lets the editor take
  // every key; returns the last result.
  int16_t type(const std::string& bytes) {
    int16_t result = 0;
    for (size_t at = 0; at < bytes.size() && result == 0; at += 8) {
      keyboard_feed_bytes(bytes.data() + at, std::min<size_t>(8, bytes.size() - at));
      result = drain();
    }
    return result;
  }
  int16_t press(pc_key key) {
    EXPECT_TRUE(keyboard_push(key));
    return drain();
  }
  int16_t drain() {
    int16_t result = 0;
    for (int i = 0; i < 64 && result == 0; i++) {
      result = input_poll(dest, sizeof dest);
      if (result == 0 && !dos_input_status()) break;
    }
    return result;
  }
  std::string line() const {
    return std::string(reinterpret_cast<const char*>(input_bytes()), static_cast<size_t>(input_length()));
  }
  std::vector<memory_record> records() const {
    const memory_record* r = nullptr;
    int n = memory_display_records(&r);
    return std::vector<memory_record>(r, r + n);
  }
  // The last redisplay: one update of the whole input row, then the cursor.
  void expect_redisplay(int cursor_column) {
    std::vector<memory_record> r = records();
    ASSERT_GE(r.size(), 2u);
    const memory_record& update = r[r.size() - 2];
    const memory_record& cursor = r[r.size() - 1];
    EXPECT_EQ(update.kind, MEMORY_UPDATE);
    EXPECT_EQ(update.a, console.input_row * console.screen_columns);
    EXPECT_EQ(update.b, console.screen_columns);
    EXPECT_EQ(cursor.kind, MEMORY_CURSOR);
    EXPECT_EQ(cursor.a, console.input_row);
    EXPECT_EQ(cursor.b, cursor_column);
  }

  char dest[256];
};

TEST_F(InputRow, ResetDrawsAnEmptyBarRow) {
  type("abc");
  memory_display_clear();
  input_reset();
  EXPECT_EQ(input_length(), 0);
  EXPECT_EQ(input_cursor(), 0);
  EXPECT_EQ(input_scroll(), 0);
  for (int k = 0; k < 80; k++) {
    EXPECT_EQ(video_cell(console.input_row, static_cast<int16_t>(k))[0], 0);
    EXPECT_EQ(video_cell(console.input_row, static_cast<int16_t>(k))[1], BAR_ATTR);
  }
  expect_redisplay(0);
}

TEST_F(InputRow, NoKeyMeansNothingDrawn) {
  EXPECT_EQ(input_poll(dest, sizeof dest), 0);
  EXPECT_TRUE(records().empty());
}

TEST_F(InputRow, TypedTextIsDrawnInTheBarAttribute) {
  type("a\xe4\xba\x9c\xef\xbd\xb1");  // a 亜 ｱ
  EXPECT_EQ(line(), "a\x88\x9f\xb1");
  const uint8_t expected[] = {'a', 0x88, 0x9f, 0xb1, 0};
  for (int k = 0; k < 80; k++) {
    const uint8_t* cell = video_cell(console.input_row, static_cast<int16_t>(k));
    EXPECT_EQ(cell[0], k < 5 ? expected[k] : 0) << k;
    EXPECT_EQ(cell[1], BAR_ATTR) << k;
  }
  expect_redisplay(4);
  // The rows around the input row are untouched.
  EXPECT_EQ(video_cell(static_cast<int16_t>(console.input_row + 1), 0)[0], 0);
  EXPECT_EQ(video_cell(static_cast<int16_t>(console.input_row - 1), 0)[1], TEXT_ATTR);  // as the console start cleared it
}

TEST_F(InputRow, EditingKeysOverADoubleByteCharacter) {
  type("a\xe4\xba\x9c" "b");
  press(PRESS_LEFT);
  press(PRESS_LEFT);
  EXPECT_EQ(input_cursor(), 1);
  press(PRESS_RIGHT);
  EXPECT_EQ(input_cursor(), 3);
  type("\x08");  // Backspace
  EXPECT_EQ(line(), "ab");
  EXPECT_EQ(input_cursor(), 1);
  type("\xe4\xba\x9c");
  press(PRESS_LEFT);
  press(PRESS_DELETE);
  EXPECT_EQ(line(), "ab");
  expect_redisplay(1);
}

TEST_F(InputRow, EnterHandsOverTheLineWithoutRedisplay) {
  type("hi \xe4\xba\x9c");
  memory_display_clear();
  EXPECT_EQ(type("\r"), 1);
  EXPECT_STREQ(dest, "hi \x88\x9f");
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(input_length(), 5);  // the caller empties it

  input_reset();
  EXPECT_EQ(type("\r"), 1);
  EXPECT_STREQ(dest, "");
}

TEST_F(InputRow, KeysWithoutMeaningOnlyRedisplay) {
  type("ab");
  press(PRESS_LEFT);
  // Home, End, Tab, Escape, Insert, F-keys, controls; the table's keys with modifiers and the
  // paste markers, which only settings give a meaning.
  const pc_key keys[] = {0x4700, 0x4F00, 0x0F09, 0x011B, 0x5200, 0x3B00, 0x4400, 0x8500, 0x8600, 0x0001, 0x001F,
                         0x7300, 0x7400, 0x7500, 0x9F00, 0x9800, 0xA000, 0xF000, 0xF100};
  for (pc_key key : keys) {
    SCOPED_TRACE(key);
    memory_display_clear();
    press(key);
    EXPECT_EQ(line(), "ab");
    EXPECT_EQ(input_cursor(), 1);
    expect_redisplay(1);
  }
}

// A lead byte whose trail byte is not waiting (or is no trail byte) stores nothing: the
// line never holds half a character or a made-up trail.
TEST_F(InputRow, LeadByteWithoutTrailIsDropped) {
  press(0x0088);
  EXPECT_EQ(line(), "");
  ASSERT_TRUE(keyboard_push(0x0088));
  ASSERT_TRUE(keyboard_push(PRESS_RIGHT));
  drain();
  EXPECT_EQ(line(), "");
  ASSERT_TRUE(keyboard_push(0x0088));
  ASSERT_TRUE(keyboard_push(0x009F));
  drain();
  EXPECT_EQ(line(), "\x88\x9f");
}

TEST_F(InputRow, ScrollKeysMoveTheHistory) {
  for (int i = 0; i < 40; i++) history_append("line");
  const int16_t newest_top = history_top();
  struct {
    pc_key key;
    int move;
  } cases[] = {{PRESS_UP, -1}, {PRESS_DOWN, +1}, {PRESS_PGUP, -11}, {PRESS_PGDN, +11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    int16_t before = history_top();
    memory_display_clear();
    press(c.key);
    EXPECT_EQ(history_top(), (before + c.move + HISTORY_CAPACITY) % HISTORY_CAPACITY);
    // The window redrawn, saying it moved, then the input row.
    std::vector<memory_record> r = records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, MEMORY_UPDATE);
    EXPECT_EQ(r[0].a, 80);
    EXPECT_EQ(r[0].b, 22 * 80);
    EXPECT_EQ(r[0].moved, c.move);
    expect_redisplay(0);
  }
  EXPECT_EQ(history_top(), newest_top);
}

TEST_F(InputRow, ViewFollowsTheCursorAlongALongLine) {
  type(std::string(73, 'x'));
  EXPECT_EQ(input_scroll(), 8);
  expect_redisplay(65);
  type(std::string(183, 'y'));  // 256 bytes: full
  EXPECT_EQ(input_length(), 256);
  EXPECT_EQ(input_scroll(), 255 - 80);
  expect_redisplay(81);
  // Column j shows line position scroll + j.
  for (int k = 0; k < 80; k++) EXPECT_EQ(video_cell(console.input_row, static_cast<int16_t>(k))[0], input_bytes()[175 + k]);
  type("z");
  EXPECT_EQ(input_length(), 256);
  type("\xe4\xba\x9c");
  EXPECT_EQ(input_length(), 256);
}

// On a 255-column screen a full line's cursor column is 256, which the cursor service
// cannot express: it stays on the last column instead of jumping to the first.
TEST_F(InputRow, FullLineOnTheWidestScreen) {
  TearDown();
  open(255, 25);
  type(std::string(256, 'x'));
  EXPECT_EQ(input_scroll(), 0);
  expect_redisplay(255);
}

}  // namespace
