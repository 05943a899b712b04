// The history ring and its window on the in-memory display: cutting texts into lines,
// filling and following, scrolling back and forth, and the refresh requests each makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/history.h"
#include "console/video.h"
#include "pc/bios.h"
#include "text/render.h"
#include "tests/support/memory_display.h"
#include "tests/console/console_fixture.h"

namespace {

struct update {
  int first;
  int count;
  bool operator==(const update&) const = default;
};

std::ostream& operator<<(std::ostream& out, const update& u) {
  return out << "{" << u.first << ", " << u.count << "}";
}

// A scroll hint: `rows` rows from `first_row` moved `lines` up (down when negative).
struct hint {
  int first_row;
  int rows;
  int lines;
  bool operator==(const hint&) const = default;
};

std::ostream& operator<<(std::ostream& out, const hint& h) {
  return out << "{row " << h.first_row << ", " << h.rows << " rows, " << h.lines << " lines}";
}

// An 80x25 console with an empty ring (tests open other sizes with open()).
class History : public MemoryConsole {
 protected:
  void SetUp() override { open(80, 25); }

  // The refresh requests since the last call; the rows moved that they carry go to `hints`.
  // Cursor requests fail the test.
  static std::vector<update> updates() {
    const memory_record* records = nullptr;
    const int n = memory_display_records(&records);
    std::vector<update> out;
    hints.clear();
    for (int i = 0; i < n; ++i) {
      EXPECT_NE(records[i].kind, MEMORY_CURSOR) << "the history never moves the cursor";
      if (records[i].moved != 0) {
        hints.push_back({records[i].a / console.screen_columns, records[i].b / console.screen_columns,
                         records[i].moved});
        EXPECT_EQ(records[i].a % console.screen_columns, 0) << "a hint names whole rows";
        EXPECT_EQ(records[i].b % console.screen_columns, 0) << "a hint names whole rows";
      }
      out.push_back({records[i].a, records[i].b});
    }
    memory_display_clear();
    return out;
  }
  // The rows moved that the requests `updates()` took last carried: rows 1 to history_rows
  // moved by `lines`.
  static std::vector<hint> window_moved(int lines) { return {{1, console.history_rows, lines}}; }
  static inline std::vector<hint> hints;
  static update rows_update(int first_row, int count) {
    return {first_row * console.screen_columns, count * console.screen_columns};
  }

  // Row r's characters up to the first empty cell, in the frame the display shows next.
  static std::string row(int r) {
    display_flush();
    std::string out;
    for (int k = 0; k < console.screen_columns && video_cell(r, k)[0] != 0; ++k) {
      out += static_cast<char>(video_cell(r, k)[0]);
    }
    return out;
  }
  static std::string slot(int s) { return reinterpret_cast<const char*>(history_slot(static_cast<int16_t>(s))); }
  // The whole screen, in the frame the display shows next.
  static std::vector<uint8_t> snapshot() {
    display_flush();
    return {console.buffer, console.buffer + console.screen_rows * console.screen_columns * 2};
  }

  // Every window row shows, byte for byte and in the text attribute, the slot at its
  // window position; slots hold a piece of at most a row's width (or, on a one-column
  // screen, one double-byte character) and zero bytes after it.
  static void expect_window_shows_ring() {
    display_flush();  // the frame the display shows next
    const int capacity = history_capacity();
    for (int r = 1; r <= console.history_rows; ++r) {
      const uint8_t* line = history_slot(static_cast<int16_t>((history_top() + r - 1) % capacity));
      for (int k = 0; k < console.screen_columns; ++k) {
        ASSERT_EQ(video_cell(r, k)[0], line[k]) << "row " << r << " column " << k;
        ASSERT_EQ(video_cell(r, k)[1], TEXT_ATTR) << "row " << r << " column " << k;
      }
      const int piece = static_cast<int>(strnlen(reinterpret_cast<const char*>(line), HISTORY_LINE));
      if (piece > console.screen_columns) {
        ASSERT_EQ(piece, 2) << "row " << r;
        ASSERT_EQ(render_next(line[0], line[1]).bytes, 2) << "row " << r;
      }
      for (int k = piece; k < HISTORY_LINE; ++k) ASSERT_EQ(line[k], 0) << "row " << r;
    }
  }

  static void append_lines(int first, int last) {
    for (int i = first; i <= last; ++i) history_append(("line " + std::to_string(i)).c_str());
  }
};

TEST_F(History, FirstRowsFillInTurnThenEveryTextScrolls) {
  EXPECT_EQ(history_capacity(), 50);
  for (int i = 1; i <= 22; ++i) {
    append_lines(i, i);
    EXPECT_EQ(updates(), std::vector<update>{rows_update(i, 1)}) << "text " << i;
    EXPECT_TRUE(hints.empty()) << "text " << i;
    EXPECT_EQ(row(i), "line " + std::to_string(i));
    EXPECT_EQ(history_top(), 0);
  }
  EXPECT_EQ(row(1), "line 1");
  append_lines(23, 23);
  EXPECT_EQ(history_top(), 1);
  EXPECT_EQ(updates(), std::vector<update>{rows_update(1, 22)});
  EXPECT_EQ(hints, window_moved(1));
  EXPECT_EQ(row(1), "line 2");
  EXPECT_EQ(row(22), "line 23");
  // A following window moves by as many lines as the text gave, with one redraw.
  history_append(std::string(200, 'x').c_str());
  EXPECT_EQ(history_top(), 4);
  EXPECT_EQ(updates(), std::vector<update>{rows_update(1, 22)});
  EXPECT_EQ(hints, window_moved(3));
  EXPECT_EQ(row(21), std::string(80, 'x'));
  EXPECT_EQ(row(22), std::string(40, 'x'));
  expect_window_shows_ring();
}

// Pieces take whole characters, paired as the screen pairs them, up to a row's width: a
// character that would cross the row's end begins the next piece, its row keeping one empty
// cell; a lead byte that makes no character with the byte after it is one byte.
TEST_F(History, TextsAreCutBetweenCharactersAtMostScreenColumnsBytes) {
  struct cut_case {
    int columns;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string a78(78, 'a'), a79(79, 'a'), a80(80, 'a');
  const std::vector<cut_case> cases = {
      {80, "x", {"x"}},
      {80, a80, {a80}},
      {80, a80 + "z", {a80, "z"}},
      {80, a80 + a80, {a80, a80}},
      {80, a79 + "\x82\xA0" "b", {a79, "\x82\xA0" "b"}},      // あ would cross the end
      {80, a78 + "\x82\xA0" "b", {a78 + "\x82\xA0", "b"}},     // あ ends the row exactly
      {80, a79 + "\xF0\x40", {a79, "\xF0\x40"}},                // a user-defined character
      {80, a79 + "\x95\x5C", {a79, "\x95\x5C"}},                // 表: its trail is a backslash
      {80, a79 + "\x81\x7F" "c", {a79 + "\x81", "\x7F" "c"}},  // no trail: two bytes apart
      {80, a79 + "\x83\xD9", {a79 + "\x83", "\xD9"}},          // unassigned: no character
      {80, a79 + "\x82", {a79 + "\x82"}},                         // a lead byte last
      // A lead byte that pairs with nothing, then the character after it whole.
      {80, a78 + "\x82\x20\x82\xA0", {a78 + "\x82\x20", "\x82\xA0"}},
      // The same bytes from another start pair differently: 93 FA is 日, FA 93 another.
      {10, "a\x93\xFA\x93\xFA\x93\xFA\x93\xFA\x93\xFA", {"a\x93\xFA\x93\xFA\x93\xFA\x93\xFA", "\x93\xFA"}},
      {2, "\x93\xE4\x93\xE4", {"\x93\xE4", "\x93\xE4"}},
      {3, "x\x93\xE4y", {"x\x93\xE4", "y"}},
      {1, "\x93\xE4x", {"\x93\xE4", "x"}},  // one column: a character is a piece of its own
      {80, std::string("abc\0def", 7), {"abc"}},  // a zero byte ends the text
  };
  for (const cut_case& c : cases) {
    TearDown();
    open(c.columns, 25);
    history_append(c.text.c_str());
    ASSERT_EQ(history_head(), static_cast<int16_t>(c.lines.size())) << c.columns << ": " << c.text;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(slot(static_cast<int>(i)), c.lines[i]) << c.columns << ": " << c.text;
      EXPECT_EQ(row(static_cast<int>(i) + 1), c.lines[i].substr(0, static_cast<size_t>(c.columns))) << c.text;
    }
    EXPECT_EQ(updates(), std::vector<update>{rows_update(1, static_cast<int>(c.lines.size()))});
    expect_window_shows_ring();
  }
}

TEST_F(History, EmptyAndNullTextsChangeNothing) {
  for (int filled : {0, 5, 22, 30}) {
    TearDown();
    open(80, 25);
    append_lines(1, filled);
    const int16_t head = history_head();
    const int16_t top = history_top();
    const std::vector<uint8_t> before = snapshot();
    updates();
    history_append(nullptr);
    history_append("");
    history_append(std::string("\0abc", 4).c_str());
    EXPECT_EQ(history_head(), head) << filled;
    EXPECT_EQ(history_top(), top) << filled;
    EXPECT_EQ(snapshot(), before) << filled;
    // Not following: nothing is asked of the display. A following window is redrawn once
    // per call with text, with the same contents.
    const std::vector<update> asked = updates();
    if (filled < 22) {
      EXPECT_TRUE(asked.empty()) << filled;
    }
    for (const update& u : asked) EXPECT_EQ(u, rows_update(1, 22));
  }
}

TEST_F(History, TextLengthIsASigned16BitCount) {
  // 32767 bytes: 410 lines of 80 (the last of 47 bytes), the ring keeping the last 50.
  std::string longest(32767, 0);
  for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<char>('A' + (i / 80) % 26);
  history_append(longest.c_str());
  EXPECT_EQ(history_head(), 410 % 50);
  EXPECT_EQ(history_first_lap(), 0);
  EXPECT_EQ(slot((410 - 1) % 50), std::string(47, static_cast<char>('A' + 409 % 26)));
  EXPECT_EQ(slot(410 % 50), std::string(80, static_cast<char>('A' + 360 % 26)));
  expect_window_shows_ring();

  const int16_t head = history_head();
  const std::vector<uint8_t> before = snapshot();
  updates();
  history_append(std::string(32768, 'q').c_str());  // too long: no line at all
  history_append(std::string(40000, 'q').c_str());
  EXPECT_EQ(history_head(), head);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(History, TextOfMoreThanFiftyLinesLeavesItsLastFifty) {
  // 52 pieces, piece i made of the letter 'A' + i; the last one 5 bytes long.
  std::string text;
  for (int i = 0; i < 51; ++i) text += std::string(80, static_cast<char>('A' + i % 26));
  text += std::string(5, static_cast<char>('A' + 51 % 26));
  history_append(text.c_str());
  EXPECT_EQ(history_head(), 2);
  EXPECT_EQ(history_first_lap(), 0);
  for (int piece = 2; piece < 52; ++piece) {
    const size_t length = piece == 51 ? 5 : 80;
    EXPECT_EQ(slot(piece % 50), std::string(length, static_cast<char>('A' + piece % 26))) << piece;
  }
  // The window moved on to the newest line and shows the last 22 pieces.
  expect_window_shows_ring();
}

TEST_F(History, ScrolledBackWindowStaysUntilBroughtForward) {
  append_lines(1, 30);  // top 8: lines 9..30
  ASSERT_EQ(history_top(), 8);
  updates();
  history_scroll(-1);
  EXPECT_EQ(history_top(), 7);
  EXPECT_EQ(row(1), "line 8");
  EXPECT_EQ(updates(), std::vector<update>{rows_update(1, 22)});
  EXPECT_EQ(hints, window_moved(-1));

  const std::vector<uint8_t> before = snapshot();
  append_lines(31, 33);
  history_append(std::string(170, 'y').c_str());  // three more lines, below the window
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(updates().empty());
  EXPECT_TRUE(hints.empty());
  EXPECT_EQ(history_top(), 7);

  history_scroll(1);  // Down
  EXPECT_EQ(history_top(), 8);
  history_append("still behind");
  EXPECT_EQ(history_top(), 8);
  updates();
  history_scroll(11);  // PgDn: only up to the newest line on the last row
  EXPECT_EQ(history_top(), 37 - 22);
  updates();
  EXPECT_EQ(hints, window_moved(37 - 22 - 8));
  EXPECT_EQ(row(22), "still behind");
  updates();
  history_append("following again");
  EXPECT_EQ(history_top(), 16);
  EXPECT_EQ(row(22), "following again");
  EXPECT_EQ(updates(), std::vector<update>{rows_update(1, 22)});
  expect_window_shows_ring();
}

TEST_F(History, ScrollBoundsOnTheFirstLap) {
  struct scroll_case {
    int lines;   // one-line texts appended first
    int n;       // then one scroll by n
    int top;     // where the window ends up
  };
  const std::vector<scroll_case> cases = {
      {30, -1, 7},    {30, -8, 0},   {30, -100, 0},  // back stops at slot 0
      {30, 0, 8},     {30, 1, 8},    {30, 100, 8},   // forward stops at the newest line
      {30, -32768, 0}, {30, 32767, 8},
      // Fewer lines than rows: forward moves until the newest line is on the last row.
      {5, 1, 1},      {5, 100, 33},  {0, 100, 28},
      {5, -1, 0},
  };
  for (const scroll_case& c : cases) {
    TearDown();
    open(80, 25);
    append_lines(1, c.lines);
    updates();
    const int top = history_top();
    history_scroll(static_cast<int16_t>(c.n));
    EXPECT_EQ(history_top(), c.top) << c.lines << " lines, scroll " << c.n;
    // Redrawn in every case, also when the window did not move; a hint when it moved.
    EXPECT_EQ(updates(), std::vector<update>{rows_update(1, 22)}) << c.lines << ", " << c.n;
    const int moved = c.n > 0 ? (c.top - top + 50) % 50 : -((top - c.top + 50) % 50);
    EXPECT_EQ(hints, moved == 0 ? std::vector<hint>{} : window_moved(moved)) << c.lines << ", " << c.n;
    expect_window_shows_ring();
  }
}

TEST_F(History, ForwardPastAShortRingShowsEmptyRowsAboveTheLines) {
  append_lines(1, 5);
  history_scroll(100);
  ASSERT_EQ(history_top(), 33);
  for (int r = 1; r <= 17; ++r) EXPECT_EQ(row(r), "") << r;
  EXPECT_EQ(row(18), "line 1");
  EXPECT_EQ(row(22), "line 5");
  append_lines(6, 6);  // now following
  EXPECT_EQ(history_top(), 34);
  EXPECT_EQ(row(22), "line 6");
  // Back from there: the window meets the head before slot 0.
  history_scroll(-100);
  EXPECT_EQ(history_top(), history_head());
  expect_window_shows_ring();
}

TEST_F(History, WrappedRingScrollsBackToTheOldestLineAndKeepsItOnTop) {
  append_lines(1, 60);  // slots 0..9 hold lines 51..60; slot 10 the oldest, line 11
  EXPECT_EQ(history_first_lap(), 0);
  EXPECT_EQ(history_head(), 10);
  EXPECT_EQ(history_top(), 38);
  history_scroll(-100);
  EXPECT_EQ(history_top(), 10);
  EXPECT_EQ(row(1), "line 11");
  history_scroll(-1);
  EXPECT_EQ(history_top(), 10);
  // Ring full, window on the oldest line: every new line moves it on by one.
  for (int i = 61; i <= 65; ++i) {
    append_lines(i, i);
    EXPECT_EQ(history_top(), history_head());
    EXPECT_EQ(row(1), "line " + std::to_string(i - 49));
    EXPECT_EQ(updates().back(), rows_update(1, 22));
  }
  history_scroll(-1);
  EXPECT_EQ(history_top(), history_head());
  history_scroll(100);
  EXPECT_EQ(history_top(), (history_head() - 22 + 50) % 50);
  EXPECT_EQ(row(22), "line 65");
  expect_window_shows_ring();
}

TEST_F(History, TextRunningPastTheLastFreeRowMovesTheWindowToItsNewestLine) {
  append_lines(1, 21);  // row 22 still free
  updates();
  history_append((std::string(80, 'p') + "q").c_str());
  // Moved on by one line: the newest line on the last row; the whole window shown.
  EXPECT_EQ(history_top(), 1);
  EXPECT_EQ(history_head(), 23);
  EXPECT_EQ(updates(), std::vector<update>{rows_update(1, 22)});
  EXPECT_EQ(hints, window_moved(1));
  EXPECT_EQ(row(1), "line 2");
  EXPECT_EQ(row(21), std::string(80, 'p'));
  EXPECT_EQ(row(22), "q");
  // Following from then on.
  history_append("next");
  EXPECT_EQ(history_top(), 2);
  EXPECT_EQ(row(22), "next");
  expect_window_shows_ring();
}

// 20 one-row texts, one of three rows, then five more: every one of the five shows at once,
// without the user scrolling to them.
TEST_F(History, TextsAfterOneThatRanPastTheLastRowShowAtOnce) {
  append_lines(1, 20);
  history_append(std::string(200, 'x').c_str());  // rows 21 and 22, and one more
  EXPECT_EQ(history_top(), 1);
  EXPECT_EQ(row(20), std::string(80, 'x'));
  EXPECT_EQ(row(22), std::string(40, 'x'));
  for (int i = 21; i <= 25; ++i) {
    updates();
    append_lines(i, i);
    EXPECT_EQ(row(22), "line " + std::to_string(i));
    EXPECT_EQ(updates(), std::vector<update>{rows_update(1, 22)}) << i;
    EXPECT_EQ(hints, window_moved(1)) << i;
  }
  EXPECT_EQ(row(1), "line 7");
  expect_window_shows_ring();
}

// From any place inside the window, texts of any length that run past its last row leave
// the newest line on the last row, the window following and showing the ring.
TEST_F(History, RunningPastTheLastRowFromAnyRowLeavesTheWindowFollowing) {
  for (int filled : {0, 1, 10, 21}) {
    for (int pieces : {2, 5, 22, 23, 49, 50, 51, 120}) {
      if (filled + pieces <= 22) continue;
      TearDown();
      open(80, 25);
      append_lines(1, filled);
      std::string text;
      for (int p = 0; p < pieces; ++p) text += std::string(80, static_cast<char>('A' + p % 26));
      history_append(text.c_str());
      const std::string what = std::to_string(filled) + " lines, then " + std::to_string(pieces) + " pieces";
      EXPECT_EQ((history_top() + 22) % history_capacity(), history_head()) << what;
      EXPECT_EQ(row(22), std::string(80, static_cast<char>('A' + (pieces - 1) % 26))) << what;
      expect_window_shows_ring();
      history_append("after");
      EXPECT_EQ(row(22), "after") << what;
    }
  }
}

TEST_F(History, TextRunningRoundTheRingIntoTheWindowIsShown) {
  append_lines(1, 60);
  history_scroll(-100);
  history_scroll(1);  // one line newer than the oldest: not following
  ASSERT_EQ(history_top(), 11);
  updates();
  // Two lines: the first overwrites the oldest (below the window), the second the slot on
  // row 1. The window stays, and shows what its slots hold.
  history_append((std::string(80, 'r') + "s").c_str());
  EXPECT_EQ(history_top(), 11);
  EXPECT_EQ(row(1), "s");
  EXPECT_EQ(updates(), std::vector<update>{rows_update(1, 22)});
  expect_window_shows_ring();
}

TEST_F(History, TallWindowHasOneSlotMoreThanRowsSoNothingShowsTwice) {
  TearDown();
  open(80, 60);
  ASSERT_EQ(console.history_rows, 57);
  EXPECT_EQ(history_capacity(), 58);
  append_lines(1, 57);
  EXPECT_EQ(history_top(), 0);
  EXPECT_EQ(row(57), "line 57");
  append_lines(58, 58);
  EXPECT_EQ(history_top(), 1);
  EXPECT_EQ(history_head(), 0);
  EXPECT_EQ(row(1), "line 2");
  EXPECT_EQ(row(57), "line 58");
  append_lines(59, 130);
  for (int r = 1; r <= 57; ++r) EXPECT_EQ(row(r), "line " + std::to_string(130 - 57 + r)) << r;
  history_scroll(-1000);  // to the oldest line the ring keeps
  EXPECT_EQ(history_top(), history_head());
  for (int r = 1; r <= 57; ++r) EXPECT_EQ(row(r), "line " + std::to_string(130 - 58 + r)) << r;
  expect_window_shows_ring();
}

TEST_F(History, NothingOutsideTheWindowIsTouched) {
  // Title, input and last rows keep what was there, whatever the history does.
  for (int k = 0; k < 80; ++k) {
    for (int r : {0, 23, 24}) {
      video_cell(static_cast<int16_t>(r), static_cast<int16_t>(k))[0] = 'T';
      video_cell(static_cast<int16_t>(r), static_cast<int16_t>(k))[1] = BAR_ATTR;
    }
  }
  append_lines(1, 40);
  history_append(std::string(5000, 'z').c_str());
  history_scroll(-7);
  history_append(std::string(300, 'w').c_str());
  display_flush();
  for (int k = 0; k < 80; ++k) {
    for (int r : {0, 23, 24}) {
      EXPECT_EQ(video_cell(static_cast<int16_t>(r), static_cast<int16_t>(k))[0], 'T');
      EXPECT_EQ(video_cell(static_cast<int16_t>(r), static_cast<int16_t>(k))[1], BAR_ATTR);
    }
  }
}

TEST_F(History, NoRingMeansNothingHappens) {
  history_close();
  history_append("lost");
  history_scroll(-1);
  history_redraw();
  EXPECT_TRUE(updates().empty());
  EXPECT_EQ(history_slot(0), nullptr);
}

// True when the piece in `slot` begins with the second byte of a character whose first
// byte ends the piece before it: the cut split a pair. Both pieces are walked as the screen
// pairs their bytes.
bool piece_begins_with_split_trail(const uint8_t* before, const uint8_t* piece) {
  const int length = static_cast<int>(strnlen(reinterpret_cast<const char*>(before), HISTORY_LINE));
  int at = 0;
  int last = -1;  // where the last character of `before` begins
  while (at < length) {
    last = at;
    at += render_next(before[at], at + 1 < length ? before[at + 1] : -1).bytes;
  }
  return last == length - 1 && render_next(before[last], piece[0]).bytes == 2;
}

// Random texts and scrolls on several geometries: the window always shows the ring,
// requests stay on the screen, and a text's pieces are the text, cut only between
// characters. Half the texts are any bytes with zero bytes inside (short), half long runs
// thick with lead bytes, which pair with what follows or do not.
TEST_F(History, RandomAppendsAndScrollsKeepTheWindowTrue) {
  struct geometry {
    int columns, rows;
  };
  std::mt19937 random(20261220);
  for (const geometry g : {geometry{80, 25}, geometry{1, 5}, geometry{255, 60}, geometry{37, 4},
                           geometry{132, 53}, geometry{2, 8}}) {
    TearDown();
    open(g.columns, g.rows);
    const int capacity = history_capacity();
    // continues[s]: slot s holds a later piece of the text whose piece before is in slot s - 1.
    std::vector<bool> continues(static_cast<size_t>(capacity), false);
    for (int step = 0; step < 3000; ++step) {
      if (random() % 5 == 0) {
        history_scroll(static_cast<int16_t>(static_cast<int>(random() % 61) - 30));
      } else {
        std::string text(random() % 700, '\0');
        if (random() % 2 == 0) {
          for (char& c : text) c = static_cast<char>(random() % 8 == 0 ? 0 : random() % 256);
        } else {
          for (char& c : text) c = static_cast<char>(random() % 3 == 0 ? 0x81 + random() % 31 : 0x20 + random() % 224);
        }
        const int16_t old_head = history_head();
        history_append(text.c_str());
        const size_t length = strnlen(text.c_str(), text.size());
        // Each piece has at least columns - 1 bytes but the last: whether the ring ran
        // round is then certain, and the pieces can be read back.
        const bool no_lap = g.columns >= 2 && (length + g.columns - 2) / (g.columns - 1) < static_cast<size_t>(capacity);
        const int pieces = (history_head() - old_head + capacity) % capacity;
        if (no_lap) {
          std::string joined;
          for (int i = 0; i < pieces; ++i) {
            const int16_t s = static_cast<int16_t>((old_head + i) % capacity);
            joined += slot(s);
            continues[static_cast<size_t>(s)] = i > 0;
            if (i > 0) {
              ASSERT_FALSE(piece_begins_with_split_trail(history_slot(static_cast<int16_t>((s + capacity - 1) % capacity)),
                                                         history_slot(s)))
                  << g.columns << "x" << g.rows << " step " << step << " piece " << i;
            }
          }
          ASSERT_EQ(joined, text.substr(0, length)) << g.columns << "x" << g.rows << " step " << step;
        } else if (length > 0) {
          continues.assign(continues.size(), false);  // not followed piece by piece here
        }
        // The oldest slot's neighbour above is now the newest piece, of another text.
        continues[static_cast<size_t>(history_head())] = false;
      }
      ASSERT_GE(history_head(), 0);
      ASSERT_LT(history_head(), history_capacity());
      ASSERT_GE(history_top(), 0);
      ASSERT_LT(history_top(), history_capacity());
      ASSERT_NO_FATAL_FAILURE(expect_window_shows_ring()) << g.columns << "x" << g.rows << " step " << step;
      // No row begins with the second half of a character the row above ends with.
      for (int r = 2; r <= console.history_rows; ++r) {
        const int16_t s = static_cast<int16_t>((history_top() + r - 1) % capacity);
        if (!continues[static_cast<size_t>(s)]) continue;
        std::vector<uint8_t> above(HISTORY_LINE, 0), here(HISTORY_LINE, 0);
        for (int k = 0; k < console.screen_columns; ++k) {
          above[static_cast<size_t>(k)] = video_cell(static_cast<int16_t>(r - 1), static_cast<int16_t>(k))[0];
          here[static_cast<size_t>(k)] = video_cell(static_cast<int16_t>(r), static_cast<int16_t>(k))[0];
        }
        if (g.columns == 1) continue;  // a row shows half of a one-character piece
        ASSERT_FALSE(piece_begins_with_split_trail(above.data(), here.data()))
            << g.columns << "x" << g.rows << " step " << step << " row " << r;
      }
      for (const update& u : updates()) {
        ASSERT_GE(u.first, g.columns);
        ASSERT_LE(u.first + u.count, (g.rows - 2) * g.columns);
      }
      for (const hint& h : hints) {
        ASSERT_EQ(h.first_row, 1);
        ASSERT_EQ(h.rows, console.history_rows);
        ASSERT_NE(h.lines, 0);
        ASSERT_LE(std::abs(h.lines), history_capacity());
      }
    }
  }
}

// However the window got where it is (appends that follow, run past its last row or land
// below it, scrolls), the frame after each step is byte for byte what a whole redraw
// leaves, rows outside the window are untouched, and a following append still asks for
// the whole window.
TEST_F(History, MovingTheWindowOnEndsAsTheWholeRedraw) {
  struct geometry {
    int columns, rows;
  };
  std::mt19937 random(77);
  for (const bool shadow : {true, false}) {
    for (const geometry g : {geometry{80, 25}, geometry{1, 5}, geometry{255, 60}, geometry{37, 4},
                             geometry{132, 53}, geometry{80, 6}}) {
      TearDown();
      open(g.columns, g.rows, shadow);
      const size_t row_bytes = static_cast<size_t>(g.columns) * 2;
      for (int r : {0, g.rows - 2, g.rows - 1}) {
        for (int16_t k = 0; k < g.columns; ++k) video_cell(static_cast<int16_t>(r), k)[0] = 'T';
      }
      const std::vector<uint8_t> start = snapshot();
      for (int step = 0; step < 2000; ++step) {
        const int what = static_cast<int>(random() % 20);
        bool was_following = false;
        if (what == 0) {
          history_scroll(static_cast<int16_t>(static_cast<int>(random() % 21) - 10));
        } else if (what == 1) {
          history_scroll(1000);  // back to following
        } else {
          // Mostly short texts, some of several lines, some longer than the window.
          const int length = what < 16 ? static_cast<int>(random() % 100)
                                        : static_cast<int>(random() % (g.columns * (g.rows + 4)));
          std::string text(static_cast<size_t>(length), '\0');
          for (char& c : text) c = static_cast<char>(random() % 16 == 0 ? 0 : 1 + random() % 255);
          const int16_t top = history_top();
          const int16_t head = history_head();
          was_following = (top + console.history_rows) % history_capacity() == head ||
                          (history_first_lap() == 0 && top == head);
          history_append(text.c_str());
        }
        const std::vector<uint8_t> moved = snapshot();
        const std::vector<update> asked = updates();
        if (was_following && console.history_rows > 0) {
          ASSERT_EQ(asked, std::vector<update>{rows_update(1, console.history_rows)}) << "step " << step;
        }
        history_redraw();
        ASSERT_EQ(snapshot(), moved) << g.columns << "x" << g.rows << (shadow ? " shadow" : " text memory")
                                     << " step " << step;
        updates();
      }
      const std::vector<uint8_t> end = snapshot();
      for (int r : {0, g.rows - 2, g.rows - 1}) {
        const size_t at = static_cast<size_t>(r) * row_bytes;
        EXPECT_TRUE(std::equal(end.begin() + at, end.begin() + at + row_bytes, start.begin() + at)) << "row " << r;
      }
    }
  }
}

}  // namespace
