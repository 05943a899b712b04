// The input line's editing rules on their own: double-byte characters are never split by
// moves and deletions, the 256/255-byte limits, the Enter cut and the sideways view; the
// editing keys' words, cuts and insertions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "console/edit.h"

namespace {

edit_line make_line(const std::string& bytes, int cursor) {
  edit_line line;
  edit_clear(&line);
  std::memcpy(line.bytes, bytes.data(), bytes.size());
  line.length = static_cast<int16_t>(bytes.size());
  line.cursor = static_cast<int16_t>(cursor);
  return line;
}

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += s;
  return out;
}

std::string text_of(const edit_line& line) {
  return std::string(reinterpret_cast<const char*>(line.bytes), static_cast<size_t>(line.length));
}

enum edit_op { BACKSPACE, DELETE, LEFT, RIGHT };

void apply(edit_line* line, edit_op op) {
  switch (op) {
    case BACKSPACE: edit_backspace(line); break;
    case DELETE: edit_delete(line); break;
    case LEFT: edit_left(line); break;
    case RIGHT: edit_right(line); break;
  }
}

// 亜 is 0x88 0x9F; ＝ is 0x81 0x81 (both bytes in the lead range); ｱ ｲ are 0xB1 0xB2.
TEST(EditLine, MovesAndDeletionsTakeWholeCharacters) {
  struct {
    const char* name;
    std::string before;
    int cursor;
    edit_op op;
    std::string after;
    int cursor_after;
  } cases[] = {
      {"backspace after double", "a\x88\x9f" "b", 3, BACKSPACE, "ab", 1},
      {"left after double", "a\x88\x9f" "b", 3, LEFT, "a\x88\x9f" "b", 1},
      {"delete before double", "a\x88\x9f" "b", 1, DELETE, "ab", 1},
      {"right before double", "a\x88\x9f" "b", 1, RIGHT, "a\x88\x9f" "b", 3},
      {"backspace after single", "a\x88\x9f" "b", 4, BACKSPACE, "a\x88\x9f", 3},
      {"two lead-range pairs", "\x81\x81\x81\x81", 4, BACKSPACE, "\x81\x81", 2},
      {"left over lead-range trail", "\x81\x81\x81\x81", 4, LEFT, "\x81\x81\x81\x81", 2},
      // The byte before the cursor is a one-byte character although the byte two back
      // is a lead-range byte: only the walk from position 0 tells.
      {"single after lead-range trail", "\x81\x81" "a", 3, BACKSPACE, "\x81\x81", 2},
      {"left single after lead-range trail", "\x81\x81" "a", 3, LEFT, "\x81\x81" "a", 2},
      {"katakana backspace", "\xb1\xb2", 2, BACKSPACE, "\xb1", 1},
      {"katakana left", "\xb1\xb2", 2, LEFT, "\xb1\xb2", 1},
      {"katakana delete", "\xb1\xb2", 0, DELETE, "\xb2", 0},
      {"backspace at start", "\x88\x9f", 0, BACKSPACE, "\x88\x9f", 0},
      {"left at start", "\x88\x9f", 0, LEFT, "\x88\x9f", 0},
      {"delete at end", "\x88\x9f", 2, DELETE, "\x88\x9f", 2},
      {"right at end", "\x88\x9f", 2, RIGHT, "\x88\x9f", 2},
      {"empty backspace", "", 0, BACKSPACE, "", 0},
      {"empty delete", "", 0, DELETE, "", 0},
      // A lead byte cut off at the very end: neither Right nor Delete runs past the line.
      {"lone lead right", "a\x88", 1, RIGHT, "a\x88", 2},
      {"lone lead delete", "a\x88", 1, DELETE, "a", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit_line line = make_line(c.before, c.cursor);
    apply(&line, c.op);
    EXPECT_EQ(text_of(line), c.after);
    EXPECT_EQ(line.cursor, c.cursor_after);
    // Removed bytes leave zeros behind: nothing stale past the end.
    for (int i = line.length; i < EDIT_SIZE; i++) ASSERT_EQ(line.bytes[i], 0) << i;
  }
}

TEST(EditLine, ClassOfTheByteBeforeTheCursor) {
  edit_line line = make_line("\x81\x81" "a\x88\x9f\x88", 0);
  const edit_class expected[] = {EDIT_START, EDIT_LEAD, EDIT_TRAIL, EDIT_SINGLE, EDIT_LEAD, EDIT_TRAIL, EDIT_LEAD};
  for (int cursor = 0; cursor <= line.length; cursor++) {
    line.cursor = static_cast<int16_t>(cursor);
    EXPECT_EQ(edit_class_before(&line), expected[cursor]) << cursor;
  }
}

TEST(EditLine, InsertAtCursorMovesTheRestRight) {
  edit_line line = make_line("ab", 1);
  EXPECT_TRUE(edit_insert_double(&line, 0x88, 0x9f));
  EXPECT_TRUE(edit_insert_single(&line, 0xb1));
  EXPECT_EQ(text_of(line), "a\x88\x9f\xb1" "b");
  EXPECT_EQ(line.cursor, 4);
}

TEST(EditLine, TheLineHolds256BytesAndNoHalfCharacter) {
  edit_line line = make_line(std::string(254, 'x'), 254);
  EXPECT_TRUE(edit_insert_single(&line, 'y'));  // 255
  EXPECT_FALSE(edit_insert_double(&line, 0x88, 0x9f));  // would need 257: neither byte
  EXPECT_EQ(line.length, 255);
  EXPECT_EQ(line.bytes[254], 'y');
  EXPECT_TRUE(edit_insert_single(&line, 'z'));  // the 256th byte fits
  EXPECT_FALSE(edit_insert_single(&line, 'w'));
  EXPECT_EQ(line.length, 256);
  EXPECT_EQ(line.cursor, 256);
  EXPECT_EQ(line.bytes[255], 'z');

  edit_line two = make_line(std::string(254, 'x'), 0);
  EXPECT_TRUE(edit_insert_double(&two, 0x88, 0x9f));  // 254 + 2 = 256 fits, at the front
  EXPECT_EQ(two.length, 256);
  EXPECT_EQ(two.bytes[0], 0x88);
  EXPECT_EQ(two.bytes[255], 'x');
}

TEST(EditLine, EnterCutsAtLimitMinusOneWithoutSplittingACharacter) {
  char dest[300];
  struct {
    const char* name;
    std::string line;
    int limit;
    std::string expected;
  } cases[] = {
      {"empty line", "", 256, ""},
      {"short line", "hello", 256, "hello"},
      {"256 bytes, limit 256", std::string(256, 'a'), 256, std::string(255, 'a')},
      // A double-byte character across the cut is left out whole, never split.
      {"double across the cut", std::string(254, 'a') + "\x88\x9f", 256, std::string(254, 'a')},
      {"double ending at the cut", std::string(253, 'a') + "\x88\x9f", 256, std::string(253, 'a') + "\x88\x9f"},
      // Pairs whose trail bytes are in the lead range too: the walk from position 0 pairs them.
      {"lead-range pairs", repeat("\x81\x81", 128), 256, repeat("\x81\x81", 127)},
      {"single then pairs", "a" + repeat("\x81\x81", 127) + "b", 256, "a" + repeat("\x81\x81", 127)},
      {"double, limit 2", "\x88\x9f", 2, ""},
      {"limit 1", "abc", 1, ""},
      {"limit at length", "abc", 3, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(dest, 0x55, sizeof dest);
    edit_line line = make_line(c.line, static_cast<int>(c.line.size()));
    EXPECT_EQ(edit_finish(&line, dest, static_cast<int16_t>(c.limit)), static_cast<int16_t>(c.expected.size()));
    EXPECT_EQ(std::string(dest), c.expected);
    EXPECT_EQ(static_cast<uint8_t>(dest[c.expected.size() + 1]), 0x55);  // nothing past the NUL
  }
  std::memset(dest, 0x55, sizeof dest);
  edit_line line = make_line("abc", 3);
  EXPECT_EQ(edit_finish(&line, dest, 0), 0);
  EXPECT_EQ(static_cast<uint8_t>(dest[0]), 0x55);
}

// Types one-byte characters at the end, updating the view after each key as the input
// row does.
void type_at_end(edit_line* line, int count, int columns) {
  for (int i = 0; i < count; i++) {
    edit_insert_single(line, 'x');
    edit_update_view(line, static_cast<int16_t>(columns));
  }
}

TEST(EditLine, ViewShiftsByEightNearEitherEdge) {
  edit_line line = make_line("", 0);
  type_at_end(&line, 72, 80);
  EXPECT_EQ(line.scroll, 0);  // cursor column 72: still in place
  type_at_end(&line, 1, 80);
  EXPECT_EQ(line.scroll, 8);  // column 73 would pass 72: the view moves, cursor at 65
  EXPECT_EQ(line.cursor - line.scroll, 65);

  // Left until the cursor column falls below 8: back by 8.
  while (line.cursor - line.scroll > 8) {
    edit_left(&line);
    edit_update_view(&line, 80);
    ASSERT_EQ(line.scroll, 8);
  }
  edit_left(&line);
  edit_update_view(&line, 80);
  EXPECT_EQ(line.scroll, 0);
  EXPECT_EQ(line.cursor, 15);
}

TEST(EditLine, FullLinePutsTheCursorPastTheRightEdge) {
  for (int columns : {80, 40, 132, 250, 255}) {
    SCOPED_TRACE(columns);
    edit_line line = make_line("", 0);
    type_at_end(&line, 255, columns);
    EXPECT_EQ(line.scroll, 255 - columns);
    EXPECT_EQ(line.cursor - line.scroll, columns);
    type_at_end(&line, 1, columns);
    EXPECT_EQ(line.scroll, 255 - columns);  // the 256th byte is not shown
    EXPECT_EQ(line.cursor - line.scroll, columns + 1);
  }
}

// On rows too narrow for two 8-byte margins the view must still keep the cursor on the
// row (rather than stepping back and forth past it), except past a full line's end.
TEST(EditLine, NarrowRowsKeepTheCursorVisible) {
  std::mt19937 rng(7);
  for (int columns = 1; columns <= 30; columns++) {
    SCOPED_TRACE(columns);
    edit_line line = make_line("", 0);
    for (int step = 0; step < 600; step++) {
      switch (rng() % 4) {
        case 0:
        case 1: edit_insert_single(&line, 'x'); break;
        case 2: edit_left(&line); break;
        case 3: edit_right(&line); break;
      }
      edit_update_view(&line, static_cast<int16_t>(columns));
      int d = line.cursor - line.scroll;
      ASSERT_GE(d, 0);
      if (line.cursor < 255) {
        ASSERT_LT(d, columns) << "cursor " << line.cursor;
      }
      ASSERT_LE(line.scroll, 255 - columns);
    }
  }
}

// 日 is 0x93 0xFA: its trail is itself a lead byte, so a view that starts on it shows the
// next pair as another character (0xFA 0x93, 咩).
const std::string NICHI = "\x93\xfa";

// Types `text`, a character at a time (one or two bytes), at the cursor, moving the view
// after each as the row does.
void type_characters(edit_line* line, const std::string& text, int columns) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (cp932_is_lead(b) && i + 1 < text.size()) edit_insert_double(line, b, static_cast<uint8_t>(text[++i]));
    else edit_insert_single(line, b);
    edit_update_view(line, static_cast<int16_t>(columns));
  }
}

// True when line position `at` begins a character, by the walk from position 0.
bool starts_character(const edit_line& line, int at) {
  int i = 0;
  while (i < at) i += cp932_is_lead(line.bytes[i]) && i + 1 < line.length ? 2 : 1;
  return i == at;
}

std::string view_of(const edit_line& line, int columns) {
  uint8_t cells[EDIT_SIZE];
  edit_view(&line, static_cast<int16_t>(columns), cells);
  return std::string(reinterpret_cast<const char*>(cells), static_cast<size_t>(columns));
}

// Where 8 bytes would start the row on a trail byte it starts one byte earlier, so the
// character there shows whole; the cursor column follows.
TEST(EditLine, ViewStartsOnACharacter) {
  struct {
    const char* name;
    std::string typed;
    int columns;
    int scroll;
  } cases[] = {
      {"a and 37 nichi: the first step lands on a trail", "a" + repeat(NICHI, 37), 80, 7},
      {"a and 45 nichi: later steps stay on characters", "a" + repeat(NICHI, 45), 80, 23},
      {"nichi only: every step of 8 is on a character", repeat(NICHI, 45), 80, 24},
      {"katakana and nichi", "\xb1\xb2\xb3" + repeat(NICHI, 50), 40, 71},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit_line line = make_line("", 0);
    type_characters(&line, c.typed, c.columns);
    EXPECT_EQ(line.scroll, c.scroll);
    EXPECT_TRUE(starts_character(line, line.scroll));
    const std::string shown = view_of(line, c.columns);
    EXPECT_EQ(shown.compare(0, line.length - line.scroll, text_of(line).substr(static_cast<size_t>(line.scroll))), 0);
  }
  // Back towards the start: each step of 8 that lands inside a character starts one earlier.
  edit_line line = make_line("", 0);
  type_characters(&line, "a" + repeat(NICHI, 60), 80);
  while (line.cursor > 0) {
    edit_left(&line);
    edit_update_view(&line, 80);
    ASSERT_TRUE(starts_character(line, line.scroll)) << "scroll " << line.scroll;
    ASSERT_GE(line.cursor - line.scroll, 0);
  }
  EXPECT_EQ(line.scroll, 0);
}

// The row shows the line from the view on, byte for byte, blanks past its end; where the
// right edge cuts a double-byte character the last cell is blank; a lead byte without a
// trail is one byte.
TEST(EditLine, ViewCellsNeverHoldHalfACharacter) {
  struct {
    const char* name;
    std::string line;
    int scroll;
    int columns;
    std::string shown;
  } cases[] = {
      {"ascii and blanks", "abc", 0, 5, std::string("abc\0\0", 5)},
      {"whole characters", "a" + NICHI + "b", 0, 4, "a" + NICHI + "b"},
      {"edge cuts a character", "ab" + NICHI, 0, 3, std::string("ab\0", 3)},
      {"edge cuts after a scroll", "xx" + repeat(NICHI, 3), 2, 5, repeat(NICHI, 2) + std::string(1, '\0')},
      {"one column, one character", NICHI, 0, 1, std::string(1, '\0')},
      {"lead without trail", "x\x88", 0, 3, std::string("x\x88\0", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit_line line = make_line(c.line, 0);
    line.scroll = static_cast<int16_t>(c.scroll);
    EXPECT_EQ(view_of(line, c.columns), c.shown);
  }
}

// Any mix of one-byte and double-byte characters, moves and deletions, on every width: the
// view starts on a character, never passes its bounds, keeps the cursor on the row (but past
// a full line's end) and shows no half character.
TEST(EditLine, RandomLinesNeverShowHalfACharacter) {
  std::mt19937 rng(1216);
  for (int columns : {1, 2, 3, 7, 22, 23, 40, 80, 132, 255}) {
    SCOPED_TRACE(columns);
    edit_line line = make_line("", 0);
    for (int step = 0; step < 3000; step++) {
      switch (rng() % 6) {
        case 0: edit_insert_single(&line, 'x'); break;
        case 1:
        case 2: edit_insert_double(&line, 0x93, 0xFA); break;
        case 3: edit_left(&line); break;
        case 4: edit_right(&line); break;
        case 5: rng() % 2 ? edit_backspace(&line) : edit_delete(&line); break;
      }
      edit_update_view(&line, static_cast<int16_t>(columns));
      ASSERT_TRUE(starts_character(line, line.scroll)) << "scroll " << line.scroll;
      ASSERT_GE(line.scroll, 0);
      ASSERT_LE(line.scroll, columns < 255 ? 255 - columns : 0);
      const int d = line.cursor - line.scroll;
      ASSERT_GE(d, 0);
      if (line.length < 254) {
        ASSERT_LE(d, columns) << "cursor " << line.cursor;
      }
      const std::string shown = view_of(line, columns);
      for (int j = 0; j < columns; ++j) {
        if (!cp932_is_lead(static_cast<uint8_t>(shown[static_cast<size_t>(j)]))) continue;
        ASSERT_LT(j + 1, columns) << "half a character in the last cell";
        ++j;
      }
    }
  }
}

// The cursor is on a character boundary when the walk from 0 does not end on a lead byte
// that has a byte after it.
bool on_boundary(const edit_line& line) {
  if (line.cursor == 0 || line.cursor == line.length) return true;
  return edit_class_before(&line) != EDIT_LEAD;
}

TEST(EditLine, RandomEditsKeepTheLineConsistent) {
  std::mt19937 rng(20261220);
  for (int run = 0; run < 200; run++) {
    edit_line line = make_line("", 0);
    int columns = 1 + static_cast<int>(rng() % 255);
    for (int step = 0; step < 400; step++) {
      uint32_t r = rng();
      uint8_t b = static_cast<uint8_t>(r >> 8);
      switch (r % 7) {
        case 0: edit_backspace(&line); break;
        case 1: edit_delete(&line); break;
        case 2: edit_left(&line); break;
        case 3: edit_right(&line); break;
        case 4:
          if (!cp932_is_lead(b)) edit_insert_single(&line, b);
          break;
        default: {
          uint8_t lead = cp932_is_lead(b) ? b : 0x88;
          edit_insert_double(&line, lead, static_cast<uint8_t>(r >> 16));
        }
      }
      edit_update_view(&line, static_cast<int16_t>(columns));
      ASSERT_GE(line.length, 0);
      ASSERT_LE(line.length, EDIT_SIZE);
      ASSERT_GE(line.cursor, 0);
      ASSERT_LE(line.cursor, line.length);
      ASSERT_TRUE(on_boundary(line)) << "run " << run << " step " << step;
      ASSERT_GE(line.scroll, 0);
      ASSERT_LE(line.scroll, 255 - columns);
    }
  }
}

// ---- The editing keys' rules ----

// 院 is 0x88 0x81: followed by '@' (0x40) its trail and the '@' read as the ideographic
// space 0x81 0x40, unless the walk starts from position 0. 　 is that space.
const std::string IN = "\x88\x81", SPACE = "\x81\x40";

// Where word moves land and where the word being typed begins, for every kind of character
// and blank; `|` marks the cursor in the names.
TEST(EditWords, WordBoundariesTakeWholeCharacters) {
  struct {
    const char* name;
    std::string line;
    int cursor;
    int back, forward, run;  // edit_word_start_before, _end_after, edit_run_start
  } cases[] = {
      {"ascii |", "one two three", 13, 8, 13, 8},
      {"ascii in a word", "one two three", 6, 4, 7, 4},
      {"ascii after a blank", "one two", 4, 0, 7, 4},
      {"at the start", "one two", 0, 0, 3, 0},
      {"blanks only before", "   x", 3, 0, 4, 3},
      {"blanks only after", "x   ", 1, 0, 4, 0},
      {"runs of blanks", "a   b   c", 5, 4, 9, 4},
      {"kanji words", NICHI + NICHI + " " + NICHI, 7, 5, 7, 5},
      {"kanji, cursor between words", NICHI + NICHI + " " + NICHI, 4, 0, 7, 0},
      {"ideographic space separates", NICHI + SPACE + NICHI + NICHI, 8, 4, 8, 4},
      {"ideographic space, forward", NICHI + SPACE + NICHI, 2, 0, 6, 0},
      {"a trail and @ are no space", "a" + IN + "@b", 5, 0, 5, 0},
      {"katakana are characters of a word", "\xb1\xb2 \xb3", 4, 3, 4, 3},
      {"lead-range pairs", "\x81\x81\x81\x81 \x81\x81", 7, 5, 7, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit_line line = make_line(c.line, c.cursor);
    EXPECT_EQ(edit_word_start_before(&line), c.back);
    EXPECT_EQ(edit_word_end_after(&line), c.forward);
    EXPECT_EQ(edit_run_start(&line), c.run);
  }
}

enum cut_op { CUT_END, CUT_START, CUT_WORD };

void apply_cut(edit_line* line, edit_cut* cut, cut_op op, bool join) {
  switch (op) {
    case CUT_END: edit_cut_to_end(line, cut, join); break;
    case CUT_START: edit_cut_to_start(line, cut, join); break;
    case CUT_WORD: edit_cut_word_before(line, cut, join); break;
  }
}

TEST(EditWords, CutsTakeWholeCharactersAndJoinInTheirOrder) {
  struct {
    const char* name;
    std::string line;
    int cursor;
    cut_op op;
    bool join;
    std::string cut_before;
    std::string after;
    int cursor_after;
    std::string cut_after;
  } cases[] = {
      {"to the end", "hello world", 5, CUT_END, false, "old", "hello", 5, " world"},
      {"to the start", "hello world", 6, CUT_START, false, "old", "world", 0, "hello "},
      {"the word before", "hello world", 11, CUT_WORD, false, "", "hello ", 6, "world"},
      {"the word and the blanks after it", "hello  ", 7, CUT_WORD, false, "", "", 0, "hello  "},
      {"kanji word", NICHI + " " + NICHI + NICHI, 7, CUT_WORD, false, "", NICHI + " ", 3, NICHI + NICHI},
      {"over an ideographic space", NICHI + SPACE + NICHI, 6, CUT_WORD, false, "", NICHI + SPACE, 4, NICHI},
      {"nothing to cut keeps the last cut", "abc", 3, CUT_END, false, "kept", "abc", 3, "kept"},
      {"nothing before keeps it too", "abc", 0, CUT_WORD, true, "kept", "abc", 0, "kept"},
      {"a word joins in front", "one ", 4, CUT_WORD, true, "two", "", 0, "one two"},
      {"to the end joins behind", "one", 0, CUT_END, true, "x", "", 0, "xone"},
      {"without join a new cut", "one", 0, CUT_END, false, "x", "", 0, "one"},
      {"a whole line of 256", std::string(256, 'z'), 256, CUT_START, false, "", "", 0, std::string(256, 'z')},
      {"a join that would pass a line starts anew", "ab", 2, CUT_START, true, std::string(255, 'y'), "", 0, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit_line line = make_line(c.line, c.cursor);
    edit_cut cut;
    std::memcpy(cut.bytes, c.cut_before.data(), c.cut_before.size());
    cut.length = static_cast<int16_t>(c.cut_before.size());
    apply_cut(&line, &cut, c.op, c.join);
    EXPECT_EQ(text_of(line), c.after);
    EXPECT_EQ(line.cursor, c.cursor_after);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut.bytes), static_cast<size_t>(cut.length)), c.cut_after);
    for (int i = line.length; i < EDIT_SIZE; i++) ASSERT_EQ(line.bytes[i], 0) << i;
  }
}

// Putting text in takes characters in order while each fits as a typed one would, and stops
// at the first that does not: never a gap, never half a character.
TEST(EditWords, PutInsertsWholeCharactersWhileTheyFit) {
  struct {
    const char* name;
    std::string line;
    int cursor;
    std::string put;
    std::string after;
    int inserted;
  } cases[] = {
      {"in the middle", "ad", 1, "bc", "abcd", 2},
      {"kanji", "", 0, NICHI + "x" + NICHI, NICHI + "x" + NICHI, 5},
      {"the 256th byte fits", std::string(255, 'a'), 255, "bc", std::string(255, 'a') + "b", 1},
      {"a kanji does not fit at 255, nor what follows it", std::string(255, 'a'), 255, NICHI + "b",
       std::string(255, 'a'), 0},
      {"a kanji fits at 254", std::string(254, 'a'), 254, NICHI + "b", std::string(254, 'a') + NICHI, 2},
      {"a lone lead byte at the end is left out", "", 0, "x\x93", "x", 1},
      {"nothing into a full line", std::string(256, 'a'), 0, "b", std::string(256, 'a'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit_line line = make_line(c.line, c.cursor);
    EXPECT_EQ(edit_put(&line, reinterpret_cast<const uint8_t*>(c.put.data()), static_cast<int16_t>(c.put.size())),
              c.inserted);
    EXPECT_EQ(text_of(line), c.after);
    EXPECT_EQ(line.cursor, c.cursor + c.inserted);
  }
}

// After a jump of the cursor (End, Home, a recalled line) the view has moved in its steps
// until it stays: the cursor on the row (but past a full line's end), the row starting on
// a character; the same keys pressed one by one end with the cursor in view too.
TEST(EditWords, AJumpOfTheCursorBringsTheViewToIt) {
  const std::string lines[] = {std::string(256, 'x'), "a" + repeat(NICHI, 100), repeat(NICHI + "b", 70),
                               std::string(100, 'y')};
  auto settled = [](const edit_line& line, int columns) {
    edit_line again = line;
    edit_update_view(&again, static_cast<int16_t>(columns));
    const int d = line.cursor - line.scroll;
    return again.scroll == line.scroll && starts_character(line, line.scroll) && d >= 0 &&
           (d <= columns || line.length >= 255);
  };
  for (int columns : {1, 5, 22, 23, 40, 80, 200, 255}) {
    for (const std::string& text : lines) {
      SCOPED_TRACE(std::to_string(columns) + " columns, " + std::to_string(text.size()) + " bytes");
      edit_line line = make_line(text, 0);
      edit_move_to(&line, line.length);
      edit_follow_cursor(&line, static_cast<int16_t>(columns));
      EXPECT_TRUE(settled(line, columns)) << "end: scroll " << line.scroll;
      edit_move_to(&line, 0);
      edit_follow_cursor(&line, static_cast<int16_t>(columns));
      EXPECT_EQ(line.scroll, 0) << "home";
      // From the middle of the line, a word at a time.
      edit_move_to(&line, static_cast<int16_t>(text.size() / 2));
      while (!starts_character(line, line.cursor)) edit_move_to(&line, static_cast<int16_t>(line.cursor + 1));
      edit_follow_cursor(&line, static_cast<int16_t>(columns));
      EXPECT_TRUE(settled(line, columns)) << "middle: scroll " << line.scroll;
    }
  }
}

// Any mix of the editing keys with typing: the line keeps whole characters, the cursor a
// boundary, the tail zeroed, the view a character start that shows the cursor.
TEST(EditWords, RandomEditingKeysKeepWholeCharacters) {
  std::mt19937 rng(20260214);
  for (int run = 0; run < 100; run++) {
    const int columns = 1 + static_cast<int>(rng() % 255);
    edit_line line = make_line("", 0);
    edit_cut cut;
    cut.length = 0;
    for (int step = 0; step < 500; step++) {
      const uint32_t r = rng();
      switch (r % 10) {
        case 0: edit_insert_single(&line, (r >> 8) % 3 == 0 ? ' ' : 'w'); break;
        case 1: edit_insert_double(&line, 0x93, 0xFA); break;
        case 2: edit_insert_double(&line, 0x81, 0x40); break;  // the ideographic space
        case 3: edit_move_to(&line, edit_word_start_before(&line)); break;
        case 4: edit_move_to(&line, edit_word_end_after(&line)); break;
        case 5: apply_cut(&line, &cut, static_cast<cut_op>((r >> 8) % 3), (r >> 12) % 2 == 0); break;
        case 6: edit_put(&line, cut.bytes, cut.length); break;
        case 7: edit_move_to(&line, (r >> 8) % 2 ? 0 : line.length); break;
        case 8: edit_left(&line); break;
        default: edit_backspace(&line); break;
      }
      edit_follow_cursor(&line, static_cast<int16_t>(columns));
      ASSERT_LE(line.length, EDIT_SIZE);
      ASSERT_LE(line.cursor, line.length);
      ASSERT_TRUE(on_boundary(line)) << "run " << run << " step " << step;
      ASSERT_TRUE(starts_character(line, line.scroll));
      ASSERT_EQ(edit_class_before(&line) == EDIT_LEAD && line.cursor == line.length, false) << "half a character";
      for (int i = line.length; i < EDIT_SIZE; i++) ASSERT_EQ(line.bytes[i], 0) << i;
      if (line.length < 254) {
        ASSERT_LE(line.cursor - line.scroll, columns);
      }
      ASSERT_GE(line.cursor, line.scroll);
    }
  }
}

}  // namespace
