// The input row with the settings: each key the settings give a meaning, with its setting and
// without it; Escape then b or f; recall keeping the line being typed; Tab after Tab; the
// paste guard asking on the input row and handing the lines over, the line typed kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/history.h"
#include "console/input.h"
#include "console/names.h"
#include "console/video.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "settings/settings.h"
#include "tests/console/console_fixture.h"
#include "text/cp932.h"

namespace {

const std::string NICHI_UTF8 = "\xe6\x97\xa5", NICHI = "\x93\xfa";  // 日
const std::string PASTE_BEGIN = "\x1b[200~", PASTE_END = "\x1b[201~";

class EditorSettings : public MemoryConsole {
 protected:
  // The console with `values` in force, its input line open and drawn.
  void open_with(const settings_values& values, int columns = 80) {
    settings_use(values);
    finished.clear();
    keyboard_reset();
    names_forget();
    MemoryConsole::open(columns, 25);
    ASSERT_EQ(input_open(), 0);
    input_reset();
    memory_display_clear();
  }
  void TearDown() override {
    input_close();
    MemoryConsole::TearDown();
    keyboard_reset();
    names_forget();
    settings_use(settings_values{});
  }

  // Feeds each piece as the terminal sends it (a key's sequence whole; text a few
  // characters at a time, as the key queue holds 32 keys) and lets the editor take
  // everything, the paste guard's work included. Finished lines are noted as the key step
  // would act on them: "line" for Enter (then the line is emptied), "SAY line" for a pasted
  // line the user said to send.
  void keys(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
      for (size_t at = 0; at < piece.size();) {
        size_t n = piece[0] == '\x1b' ? piece.size() : std::min<size_t>(16, piece.size() - at);
        while (at + n < piece.size() && (piece[at + n] & 0xC0) == 0x80) ++n;  // whole characters
        keyboard_feed_bytes(piece.data() + at, n);
        drain();
        at += n;
      }
    }
  }
  void drain() {
    for (int i = 0; i < 10000; ++i) {
      const int16_t r = input_poll(dest, sizeof dest);
      if (r == INPUT_FINISHED) {
        finished.emplace_back(dest);
        input_reset();
      } else if (r == INPUT_PASTED) {
        finished.push_back("SAY " + std::string(dest));
      }
      if (r == 0 && !dos_input_status() && !input_busy()) return;
    }
    ADD_FAILURE() << "the editor never ran out of work";
  }
  std::string line() const {
    return std::string(reinterpret_cast<const char*>(input_bytes()), static_cast<size_t>(input_length()));
  }
  // The input row's characters, trailing empty cells left off, and every cell in the bar
  // attribute.
  std::string row() const {
    std::string text;
    for (int16_t k = 0; k < console.screen_columns; ++k) {
      const uint8_t* cell = video_cell(console.input_row, k);
      EXPECT_EQ(cell[1], BAR_ATTR) << k;
      text += static_cast<char>(cell[0]);
    }
    return text.substr(0, text.find_last_not_of('\0') + 1);
  }
  // The cursor column of the last cursor request.
  int cursor_column() const {
    const memory_record* r = nullptr;
    const int n = memory_display_records(&r);
    for (int i = n - 1; i >= 0; --i)
      if (r[i].kind == MEMORY_CURSOR) return r[i].b;
    return -1;
  }

  char dest[256] = {};
  std::vector<std::string> finished;
};

settings_values with_editing() {
  settings_values v;
  v.editing = true;
  return v;
}

// Each key the settings give a meaning, typed after "one two" with the cursor at its end:
// the line and the cursor with its setting on, and without it (the design's editor).
TEST_F(EditorSettings, EachKeyActsOnlyUnderItsSetting) {
  struct {
    const char* name;
    std::vector<std::string> typed;
    std::string on;  // the line, "|" at the cursor
    std::string off;
  } cases[] = {
      {"Ctrl-A", {"\x01"}, "|one two", "one two|"},
      {"Home", {"\x1b[H"}, "|one two", "one two|"},
      {"Ctrl-E after Home", {"\x1b[H", "\x05"}, "one two|", "one two|"},
      {"End after Ctrl-A", {"\x01", "\x1b[F"}, "one two|", "one two|"},
      {"Ctrl-Left", {"\x1b[1;5D"}, "one |two", "one two|"},
      {"Ctrl-Left twice, Ctrl-Right", {"\x1b[1;5D", "\x1b[1;5D", "\x1b[1;5C"}, "one| two", "one two|"},
      {"Alt-B", {"\x1b" "b"}, "one |two", "one twob|"},
      {"Alt-F after Home", {"\x1b[H", "\x1b" "f"}, "one| two", "one twof|"},
      {"Escape then another key is that key", {"\x1b" "x"}, "one twox|", "one twox|"},
      {"Escape, Escape, b", {"\x1b", "\x1b", "b"}, "one |two", "one twob|"},
      {"Ctrl-W", {"\x17"}, "one |", "one two|"},
      {"Ctrl-U in the middle", {"\x1b[D", "\x1b[D", "\x15"}, "|wo", "one t|wo"},
      {"Ctrl-K in the middle", {"\x1b[D", "\x1b[D", "\x0b"}, "one t|", "one t|wo"},
      {"Ctrl-W then Ctrl-Y puts it back", {"\x17", "\x19"}, "one two|", "one two|"},
      {"Ctrl-W twice, one Ctrl-Y: both words", {"\x17", "\x17", "\x01", "\x19"}, "one two|", "one two|"},
      {"cuts apart: the last alone", {"\x17", "x", "\x08", "\x17", "\x19"}, "one |", "one two|"},
  };
  for (const bool on : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (on ? ", editing on" : ", editing off"));
      open_with(on ? with_editing() : settings_values{});
      keys({"one two"});
      keys(c.typed);
      std::string shown = line();
      shown.insert(static_cast<size_t>(input_cursor()), "|");
      EXPECT_EQ(shown, on ? c.on : c.off);
      EXPECT_EQ(cursor_column(), input_cursor() - input_scroll());
      EXPECT_TRUE(finished.empty());
      TearDown();
    }
  }
}

// The same keys over Japanese, at the 256-byte bound: never half a character, the view on.
TEST_F(EditorSettings, EditingKeysOverJapaneseAtTheBound) {
  open_with(with_editing());
  std::vector<std::string> typed;
  for (int i = 0; i < 128; ++i) typed.push_back(i == 64 ? "\xe3\x80\x80" : NICHI_UTF8);  // 　 at 64
  keys(typed);
  ASSERT_EQ(input_length(), 256);
  keys({"\x1b[1;5D"});  // to the start of the second word
  EXPECT_EQ(input_cursor(), 130);
  keys({"\x0b"});  // cut 63 kanji
  EXPECT_EQ(input_length(), 130);
  keys({"\x01", "\x19"});  // put them back at the start: 126 bytes fit beside 130
  EXPECT_EQ(input_length(), 256);
  EXPECT_EQ(input_cursor(), 126);
  for (int i = 0; i < 256; i += 2) ASSERT_TRUE(cp932_is_lead(input_bytes()[i])) << i;
  keys({"\x1b[F"});
  EXPECT_EQ(input_cursor(), 256);
  EXPECT_EQ(input_scroll(), 255 - 80 - 1);  // 175 would start the row on a trail byte
  keys({"\x17"});  // the word before the cursor and the blank after it: all of the line
  EXPECT_EQ(input_length(), 0);
  keys({"\x19", "\r"});  // back whole; sent as 255 bytes would cut the space: 127 kanji
  ASSERT_EQ(finished.size(), 1u);
  std::string kanji;
  for (int i = 0; i < 127; ++i) kanji += NICHI;
  EXPECT_EQ(finished[0], kanji);
}

settings_values with_recall(int lines) {
  settings_values v;
  v.recall = static_cast<int16_t>(lines);
  return v;
}

TEST_F(EditorSettings, RecallWalksTheLinesSentAndKeepsTheLineBeingTyped) {
  open_with(with_recall(3));
  keys({"one\r", "/who\r", "\r", NICHI_UTF8 + "\r", "draft", "\x1b[D"});
  ASSERT_EQ(finished, (std::vector<std::string>{"one", "/who", "", NICHI}));
  struct {
    std::string key;
    std::string shown;  // the line, "|" at the cursor
  } steps[] = {
      {"\x10", NICHI + "|"},   // Ctrl-P: the newest
      {"\x1b[1;3A", "/who|"},  // Alt-Up
      {"\x10", "one|"},
      {"\x10", "one|"},        // the oldest stays
      {"\x0e", "/who|"},       // Ctrl-N
      {"\x1b[1;3B", NICHI + "|"},  // Alt-Down
      {"\x0e", "draf|t"},      // the line being typed, its cursor where it was
      {"\x0e", "draf|t"},
  };
  for (const auto& s : steps) {
    keys({s.key});
    std::string shown = line();
    shown.insert(static_cast<size_t>(input_cursor()), "|");
    EXPECT_EQ(shown, s.shown);
  }
  // Up and Down still scroll the history; a recalled line is sent as it stands.
  for (int i = 0; i < 40; ++i) history_append("text");
  const int16_t top = history_top();
  keys({"\x1b[A"});
  EXPECT_EQ(history_top(), (top + HISTORY_CAPACITY - 1) % HISTORY_CAPACITY);
  EXPECT_EQ(line(), "draft");
  keys({"\x10", "\x10", "!\r"});
  EXPECT_EQ(finished.back(), "/who!");
  keys({"\x10", "\x10"});
  EXPECT_EQ(line(), NICHI);  // "/who!" is the newest now, and the ring holds three
}

TEST_F(EditorSettings, RecallStorageIsTakenWhenTheConsoleOpens) {
  open_with(with_recall(1000));
  input_close();
  dos_far_fail_next(1);
  EXPECT_EQ(input_open(), -1);
  keys({"a\r", "\x10"});
  EXPECT_EQ(line(), "");  // no storage, no recall
  ASSERT_EQ(input_open(), 0);
  keys({"a\r", "\x10"});
  EXPECT_EQ(line(), "a");
  // Without the setting nothing is taken: an open cannot fail.
  input_close();
  settings_use(settings_values{});
  dos_far_fail_next(1);
  EXPECT_EQ(input_open(), 0);
  dos_far_fail_next(0);
}

settings_values with_completion() {
  settings_values v;
  v.complete = true;
  return v;
}

TEST_F(EditorSettings, TabCompletesAndAnyOtherKeyEndsTheCycle) {
  open_with(with_completion());
  names_note("tarou");
  names_note("taro");
  names_set_own("takeshi");
  keys({"ta\t"});
  EXPECT_EQ(line(), "ta");  // taro, tarou, takeshi: "ta" in common
  keys({"\t"});
  EXPECT_EQ(line(), "taro: ");
  keys({"\t", "\t"});
  EXPECT_EQ(line(), "takeshi: ");  // the own nickname last
  keys({"\x1b[D", "\t"});  // another key, then a new cycle from "takeshi:": no match
  EXPECT_EQ(line(), "takeshi: ");
  EXPECT_EQ(input_cursor(), 8);
  keys({"\x1b[C", "t\t"});
  EXPECT_EQ(line(), "takeshi: ta");
  keys({"\t"});
  EXPECT_EQ(line(), "takeshi: taro ");
  // Without the setting Tab does nothing.
  TearDown();
  open_with(settings_values{});
  names_note("taro");
  keys({"ta\t\t"});
  EXPECT_EQ(line(), "ta");
}

settings_values with_paste_guard() {
  settings_values v;
  v.paste = PASTE_ASK;
  return v;
}

// A paste of more than three lines asks on the input row in place of the line being typed;
// y hands its lines over one a call, the line comes back; another key drops them.
TEST_F(EditorSettings, ALongPasteIsAskedOnTheInputRow) {
  for (const char* answer : {"y", "n"}) {
    SCOPED_TRACE(answer);
    open_with(with_paste_guard());
    keys({"draft", "\x1b[D"});
    keys({PASTE_BEGIN, "one\r", "/who\r", NICHI_UTF8 + " x\r", "\r", "last", PASTE_END});
    EXPECT_EQ(row(), "paste 5 lines? (y/n)");
    EXPECT_EQ(cursor_column(), 20);
    EXPECT_EQ(line(), "draft");
    EXPECT_TRUE(finished.empty());
    keys({answer});
    if (answer[0] == 'y') {
      EXPECT_EQ(finished, (std::vector<std::string>{"SAY one", "SAY /who", "SAY " + NICHI + " x", "SAY ", "SAY last"}));
    } else {
      EXPECT_TRUE(finished.empty());
    }
    EXPECT_EQ(row(), "draft");
    EXPECT_EQ(cursor_column(), 4);
    EXPECT_FALSE(input_busy());
    TearDown();
  }
}

// Three lines or fewer go into the line as typed, at the cursor, Enter finishing lines; the
// keys of a paste are its text, never editing keys.
TEST_F(EditorSettings, AShortPasteIsTyped) {
  settings_values v = with_paste_guard();
  v.complete = true;
  v.editing = true;
  open_with(v);
  names_note("taro");
  keys({"[", "]", "\x1b[D"});
  // A Tab, Ctrl-A and Home inside the paste: were they keys, "ta" would be completed.
  keys({PASTE_BEGIN, "a\tb\r", "/who\r", "ta\t", "\x01", "\x1b[H", PASTE_END});
  EXPECT_EQ(finished, (std::vector<std::string>{"[ab]", "/who"}));
  EXPECT_EQ(line(), "ta");
  EXPECT_EQ(input_cursor(), 2);
  EXPECT_FALSE(input_busy());
}

// A paste too large to keep is dropped and said so until the next key, which then acts; a
// character the paste ends inside is dropped; a new paste while one is asked drops that one.
TEST_F(EditorSettings, PastesTooLargeCutShortOrOneAfterAnother) {
  open_with(with_paste_guard());
  std::vector<std::string> pieces = {PASTE_BEGIN};
  for (int i = 0; i < 300; ++i) pieces.push_back(std::string(255, 'x') + "\r");
  pieces.push_back(PASTE_END);
  keys(pieces);
  EXPECT_EQ(row(), "paste of 300 lines too large: dropped");
  keys({"k"});
  EXPECT_EQ(row(), "k");
  EXPECT_TRUE(finished.empty());

  keys({PASTE_BEGIN, "ab\xe3\x81", PASTE_END});  // あ cut short
  EXPECT_EQ(line(), "kab");

  keys({PASTE_BEGIN, "1\r2\r3\r4\r", PASTE_END});
  EXPECT_EQ(row(), "paste 4 lines? (y/n)");
  keys({PASTE_BEGIN, "5\r6\r7\r8\r9\r", PASTE_END});
  EXPECT_EQ(row(), "paste 5 lines? (y/n)");
  keys({"Y"});
  EXPECT_EQ(finished, (std::vector<std::string>{"SAY 5", "SAY 6", "SAY 7", "SAY 8", "SAY 9"}));
  EXPECT_EQ(row(), "kab");
}

}  // namespace
