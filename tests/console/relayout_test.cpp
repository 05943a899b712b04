// The console laid out anew on a new display size (resize = relayout), on the in-memory
// display: the history's texts cut again at the new width as appending them there would
// cut them (double-byte characters at the new row ends, styles, time stamps, a ring that
// wrapped, 10,000 lines), where the window goes, the marker's count, the input line and its
// view, the paste guard's question, the held screen's notice, and sizes with no history row.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/history.h"
#include "console/hold.h"
#include "console/input.h"
#include "console/screen.h"
#include "console/status.h"
#include "console/video.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "settings/settings.h"
#include "tests/support/memory_display.h"

namespace {

const std::string NICHI = "\x93\xfa";  // 日
const std::string KATAKANA_A = "\xb1";  // ｱ, one byte
const std::string GAIJI = "\xf0\x40";   // the user-defined area's first character
const std::string PASTE_BEGIN = "\x1b[200~", PASTE_END = "\x1b[201~";

std::string kanji(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += NICHI;
  return s;
}

settings_values relayout_with(int16_t scrollback = 50) {
  settings_values v;
  v.resize = RESIZE_RELAYOUT;
  v.scrollback = scrollback;
  return v;
}

// A text and the style it is appended in.
struct styled_text {
  std::string bytes;
  history_style style{};
};

styled_text plain(const std::string& bytes) { return {bytes, history_style{}}; }
// "[name] text" with the name's span in `span_attr` and the whole text in `attr`.
styled_text named(const std::string& name, const std::string& text, uint8_t attr, uint8_t span_attr) {
  history_style style;
  style.attr = attr;
  style.span_attr = span_attr;
  style.span_from = 0;
  style.span_length = static_cast<int16_t>(name.size() + 2);
  return {"[" + name + "] " + text, style};
}

void append_all(const std::vector<styled_text>& texts) {
  for (const styled_text& t : texts) history_append_styled(t.bytes.c_str(), t.style);
}

// Everything the ring holds, slot by slot, with what the window placement does not decide.
struct ring_dump {
  int capacity = 0, head = 0, first_lap = 0;
  std::vector<std::string> lines;
  std::vector<std::array<uint8_t, 6>> styles;
};

ring_dump dump_ring() {
  ring_dump d;
  d.capacity = history_capacity();
  d.head = history_head();
  d.first_lap = history_first_lap();
  for (int16_t s = 0; s < d.capacity; ++s) {
    d.lines.emplace_back(reinterpret_cast<const char*>(history_slot(s)), HISTORY_LINE);
    const history_slot_style* st = history_style_of(s);
    d.styles.push_back({st->attr, st->span_attr, st->span_from, st->span_length, st->unseen, st->begins});
  }
  return d;
}

// Where two dumps first differ; "" when they do not.
std::string first_difference(const ring_dump& a, const ring_dump& b) {
  if (a.capacity != b.capacity) return "capacity " + std::to_string(a.capacity) + " vs " + std::to_string(b.capacity);
  if (a.head != b.head) return "head " + std::to_string(a.head) + " vs " + std::to_string(b.head);
  if (a.first_lap != b.first_lap) return "first lap differs";
  for (size_t s = 0; s < a.lines.size(); ++s) {
    if (a.lines[s] != b.lines[s]) return "bytes of slot " + std::to_string(s);
    if (a.styles[s] != b.styles[s]) return "style of slot " + std::to_string(s);
  }
  return "";
}

// The texts the ring holds, oldest first, read back by the marks of their first pieces (the
// oldest slot of a wrapped ring starts one, whatever it holds), with the attribute and span
// that their pieces' styles give.
struct held_text {
  std::string bytes;
  uint8_t attr = 0, span_attr = 0;
  int span_from = -1, span_length = 0;
  bool operator==(const held_text&) const = default;
};

std::vector<held_text> held_texts() {
  std::vector<held_text> texts;
  const int capacity = history_capacity();
  const int oldest = history_first_lap() == 1 ? 0 : history_head();
  const int used = history_first_lap() == 1 ? history_head() : capacity;
  for (int i = 0; i < used; ++i) {
    const int16_t s = static_cast<int16_t>((oldest + i) % capacity);
    const history_slot_style* style = history_style_of(s);
    if (i == 0 || style->begins) texts.push_back({"", style->attr, style->span_attr, -1, 0});
    held_text& t = texts.back();
    if (style->span_length > 0) {
      if (t.span_from < 0) t.span_from = static_cast<int>(t.bytes.size()) + style->span_from;
      t.span_length += style->span_length;
    }
    t.bytes += reinterpret_cast<const char*>(history_slot(s));
  }
  return texts;
}

// Window row r's characters up to the first empty cell, as the display shows them next.
std::string row(int r) {
  display_flush();
  std::string out;
  for (int16_t k = 0; k < console.screen_columns && video_cell(static_cast<int16_t>(r), k)[0] != 0; ++k)
    out += static_cast<char>(video_cell(static_cast<int16_t>(r), k)[0]);
  return out;
}
std::string status_row() { return console.screen_rows >= 2 ? row(console.screen_rows - 1) : ""; }

// Every window row shows the slot at its position, each cell in the style the slot keeps.
void expect_window_shows_the_ring() {
  display_flush();
  for (int r = 1; r <= console.history_rows; ++r) {
    const int16_t s = static_cast<int16_t>((history_top() + r - 1) % history_capacity());
    const uint8_t* line = history_slot(s);
    const history_slot_style* style = history_style_of(s);
    for (int k = 0; k < console.screen_columns; ++k) {
      const uint8_t* cell = video_cell(static_cast<int16_t>(r), static_cast<int16_t>(k));
      const bool in_span = k >= style->span_from && k < style->span_from + style->span_length;
      ASSERT_EQ(cell[0], line[k]) << "row " << r << " column " << k;
      ASSERT_EQ(cell[1], in_span ? style->span_attr : line[k] != 0 ? style->attr : TEXT_ATTR)
          << "row " << r << " column " << k;
    }
  }
}

std::vector<memory_record> all_records() {
  const memory_record* records = nullptr;
  const int n = memory_display_records(&records);
  return {records, records + n};
}

std::string line_of_input() {
  return std::string(reinterpret_cast<const char*>(input_bytes()), static_cast<size_t>(input_length()));
}

class ConsoleRelayout : public testing::Test {
 protected:
  // The console opened through its start, with `values` in force.
  void open_with(const settings_values& values, int columns, int rows) {
    settings_use(values);
    keyboard_reset();
    memory_display_use(static_cast<uint8_t>(columns), static_cast<uint8_t>(rows), true);
    ASSERT_EQ(screen_open(), 0);
    memory_display_clear();
  }
  static void close() {
    testing::internal::CaptureStdout();  // the erase sequence
    screen_close();
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    close();
    keyboard_reset();
    settings_use(settings_values{});
  }
  static void resize(int columns, int rows) {
    ASSERT_TRUE(memory_display_resize(static_cast<uint8_t>(columns), static_cast<uint8_t>(rows)));
    ASSERT_EQ(console.screen_columns, columns);
    ASSERT_EQ(console.screen_rows, rows);
  }
  // Feeds typed bytes as the terminal sends them (a key's sequence whole, text a few
  // characters at a time, as the key queue holds 32 keys) and lets the editor take every
  // key; the lines a paste sends are noted.
  void type(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      size_t n = bytes[0] == '\x1b' ? bytes.size() : std::min<size_t>(16, bytes.size() - at);
      while (at + n < bytes.size() && (bytes[at + n] & 0xC0) == 0x80) ++n;  // whole characters
      keyboard_feed_bytes(bytes.data() + at, n);
      drain();
      at += n;
    }
  }
  void drain() {
    for (int i = 0; i < 10000; ++i) {
      char dest[256];
      const int16_t r = input_poll(dest, sizeof dest);
      if (r == INPUT_PASTED) sent.emplace_back(dest);
      if (r == 0 && !dos_input_status() && !input_busy()) return;
    }
    ADD_FAILURE() << "the editor never ran out of work";
  }
  std::vector<std::string> sent;
};

// The texts of the ring cut again at the new width hold exactly what appending the same
// texts at that width leaves, slot for slot: the pieces, the marks of first pieces and the
// styles (the name's span and the text's attribute), whatever lands at the new row ends.
TEST_F(ConsoleRelayout, TextsAreCutAgainAsAppendingThemAtTheNewWidthCutsThem) {
  const std::vector<styled_text> texts = {
      plain("a" + kanji(40)),  // 81 bytes: at 40 columns a kanji would straddle every row end
      named("bob", kanji(20) + " and " + KATAKANA_A + KATAKANA_A + GAIJI + " then more", 0x0E, 0x0B),
      plain(std::string(300, 'x')),
      named(NICHI + "x", "x" + kanji(60), 0x0E, 0x0D),  // a double-byte name, an odd start
      plain("ends with a lone lead byte \x82"),
      plain("\x81\x7f a bad pair, " + GAIJI + GAIJI),
      plain("short"),
  };
  struct width_case {
    const char* name;
    int from_columns, from_rows, to_columns, to_rows;
  };
  const width_case cases[] = {
      {"narrower", 80, 25, 40, 25},   {"wider", 40, 25, 80, 25},     {"wider and taller", 80, 25, 200, 60},
      {"odd widths", 80, 25, 79, 24}, {"one column", 80, 25, 1, 25}, {"from one column", 1, 25, 80, 25},
      {"the largest", 80, 25, 255, 255},
  };
  for (const width_case& c : cases) {
    SCOPED_TRACE(c.name);
    open_with(relayout_with(2000), c.from_columns, c.from_rows);
    append_all(texts);
    resize(c.to_columns, c.to_rows);
    const ring_dump cut_again = dump_ring();
    expect_window_shows_the_ring();
    close();
    open_with(relayout_with(2000), c.to_columns, c.to_rows);
    append_all(texts);
    EXPECT_EQ(first_difference(cut_again, dump_ring()), "");
    close();
  }
}

// A time stamp is part of its text: cut again with it, as a text that began with those
// bytes would be cut, its span moved on by the stamp.
TEST_F(ConsoleRelayout, TimeStampsAreCutAgainWithTheirTexts) {
  settings_values with_stamps = relayout_with(2000);
  with_stamps.timestamps = true;
  const std::vector<styled_text> texts = {named("bob", "x" + kanji(40), 0x0E, 0x0B), plain(kanji(50)),
                                          plain("abc")};
  open_with(with_stamps, 80, 25);
  append_all(texts);
  const std::vector<held_text> stamped = held_texts();
  ASSERT_EQ(stamped.size(), texts.size());
  resize(37, 25);
  const ring_dump cut_again = dump_ring();
  close();
  open_with(relayout_with(2000), 37, 25);
  for (size_t i = 0; i < texts.size(); ++i) {
    history_style style = texts[i].style;
    if (style.span_length > 0) style.span_from = static_cast<int16_t>(style.span_from + 6);
    ASSERT_EQ(stamped[i].bytes.substr(6), texts[i].bytes);
    history_append_styled(stamped[i].bytes.c_str(), style);  // "HH:MM " and the text
  }
  EXPECT_EQ(first_difference(cut_again, dump_ring()), "");
}

// A ring that wrapped: cut narrower, it keeps what the last texts leave at that width (the
// oldest of them in part when they no longer fit); cut wider again it loses nothing more,
// the oldest text's remaining part included, and shows the newest lines.
TEST_F(ConsoleRelayout, AWrappedRingKeepsTheNewestTexts) {
  std::vector<styled_text> texts;
  for (int i = 0; i < 120; ++i) {
    const std::string head = "line " + std::to_string(i) + " ";
    // One row at 80 columns ("[n] " included); two or three at 40, a kanji at an odd
    // place now and then.
    std::string text = head + (i % 3 == 0 ? "x" : "") + kanji((76 - static_cast<int>(head.size()) - 1) / 2);
    texts.push_back(i % 4 == 0 ? named("n", text, 0x0E, 0x0B) : plain(text));
  }
  open_with(relayout_with(50), 80, 25);
  append_all(texts);
  ASSERT_EQ(history_first_lap(), 0);
  resize(40, 25);
  const ring_dump narrowed = dump_ring();
  const std::vector<held_text> held = held_texts();
  const std::vector<std::string> window = [] {
    std::vector<std::string> rows;
    for (int r = 1; r <= console.history_rows; ++r) rows.push_back(row(r));
    return rows;
  }();
  close();
  open_with(relayout_with(50), 40, 25);
  append_all(std::vector<styled_text>(texts.end() - 50, texts.end()));
  EXPECT_EQ(first_difference(narrowed, dump_ring()), "");
  for (int r = 1; r <= console.history_rows; ++r) EXPECT_EQ(window[r - 1], row(r)) << "row " << r;
  const std::string last = row(console.history_rows);
  EXPECT_TRUE(!last.empty() && texts.back().bytes.ends_with(last)) << "the newest line on the last row";
  close();

  open_with(relayout_with(50), 80, 25);
  append_all(texts);
  resize(40, 25);
  resize(80, 25);
  EXPECT_EQ(held_texts(), held);
  EXPECT_EQ(row(console.history_rows), texts.back().bytes);
  expect_window_shows_the_ring();
}

// scrollback = 10000: the ten thousand newest texts cut again, at a new width and back.
TEST_F(ConsoleRelayout, TenThousandLinesOfScrollback) {
  std::vector<styled_text> texts;
  for (int i = 0; i < 10500; ++i)
    texts.push_back(plain("text " + std::to_string(i) + (i % 2 ? " " + kanji(i % 35) : std::string(i % 70, '-'))));
  open_with(relayout_with(10000), 80, 25);
  append_all(texts);
  resize(200, 60);
  ASSERT_EQ(history_capacity(), 10000);
  const ring_dump wider = dump_ring();
  const std::vector<std::string> last_rows = {row(console.history_rows - 1), row(console.history_rows)};
  resize(80, 25);
  std::vector<held_text> expected;
  for (auto t = texts.end() - 10000; t != texts.end(); ++t) expected.push_back({t->bytes, TEXT_ATTR, TEXT_ATTR, -1, 0});
  EXPECT_EQ(held_texts(), expected);
  close();
  open_with(relayout_with(10000), 200, 60);
  append_all(std::vector<styled_text>(texts.end() - 10000, texts.end()));
  EXPECT_EQ(first_difference(wider, dump_ring()), "");
  EXPECT_EQ(last_rows[1], texts.back().bytes);
  EXPECT_EQ(last_rows[0], texts[texts.size() - 2].bytes);
}

// Where the window goes: the newest line on the last row, following, when it was there (or
// all the lines from the first row when they fit); a window scrolled back keeps on its first
// row what it showed there, unless that would show rows past the newest line; when that
// text is gone, the oldest line.
TEST_F(ConsoleRelayout, TheWindowFollowsOrKeepsWhatItShowedOnItsFirstRow) {
  // What a new text does to the window afterwards.
  enum after_append { MOVES_ALONG, STAYS, EITHER };
  struct placement_case {
    const char* name;
    int16_t scrollback;
    int count, length;  // texts "line i ..." of `length` bytes
    int scroll;         // history_scroll before the resize (0: none)
    int columns, rows;  // the new size
    int first_text, first_from;  // the window's first row: that text from that byte
    int last_text, last_from;    // and its last row (-1: empty)
    after_append after;
  };
  const std::vector<placement_case> cases = {
      {"following, taller", 2000, 40, 10, 0, 80, 40, 3, 0, 39, 0, MOVES_ALONG},
      {"following, narrower", 2000, 40, 60, 0, 30, 25, 29, 0, 39, 30, MOVES_ALONG},
      {"all fit: from the first row", 2000, 10, 10, 0, 40, 25, 0, 0, -1, 0, STAYS},
      {"scrolled back keeps its first row", 2000, 60, 10, -20, 40, 30, 18, 0, 44, 0, STAYS},
      // The first row began 80 bytes into its text (its second row at 80 columns); at 50
      // columns byte 80 is in the text's second row, which is now on the first.
      {"scrolled back into a text", 2000, 40, 100, -1, 50, 25, 28, 50, 39, 0, STAYS},
      {"scrolled back, but rows past the newest", 2000, 60, 10, -5, 80, 50, 13, 0, 59, 0, MOVES_ALONG},
      // At the oldest line of a full ring; at 20 columns its 50 slots hold the last 12 texts
      // of four rows and the last two rows of the one before: the oldest line is on top.
      {"its text gone: the oldest line", 50, 50, 80, -32767, 20, 25, 37, 40, 42, 60, EITHER},
  };
  for (const placement_case& c : cases) {
    SCOPED_TRACE(c.name);
    open_with(relayout_with(c.scrollback), 80, 25);
    std::vector<styled_text> texts;
    for (int i = 1; i <= c.count; ++i) {
      std::string t = "line " + std::to_string(i) + " ";
      t.resize(static_cast<size_t>(c.length), static_cast<char>('a' + i % 26));
      texts.push_back(plain(t));
    }
    append_all(texts);
    if (c.scroll != 0) history_scroll(static_cast<int16_t>(c.scroll));
    resize(c.columns, c.rows);
    const int rows = console.history_rows;
    expect_window_shows_the_ring();
    auto part = [&](int text, int from) {
      return texts[static_cast<size_t>(text)].bytes.substr(static_cast<size_t>(from), static_cast<size_t>(c.columns));
    };
    EXPECT_EQ(row(1), part(c.first_text, c.first_from));
    EXPECT_EQ(row(rows), c.last_text < 0 ? "" : part(c.last_text, c.last_from));
    const std::string first_row = row(1);
    history_append("newest");
    if (c.after == MOVES_ALONG) {
      EXPECT_EQ(row(rows), "newest");
    } else if (c.after == STAYS) {
      EXPECT_EQ(row(1), first_row);
    }
    close();
  }
}

// The marker's count is kept: shown again on the new last row while the texts it counts
// are still out of view, counted down or emptied as the new window shows them.
TEST_F(ConsoleRelayout, TheMarkerKeepsItsCountOnTheNewLastRow) {
  settings_values marking = relayout_with(2000);
  marking.marker = true;
  open_with(marking, 80, 25);
  for (int i = 1; i <= 40; ++i) history_append(("line " + std::to_string(i)).c_str());
  history_scroll(-11);  // lines 8 to 29 in view
  for (int i = 41; i <= 43; ++i) history_append(("line " + std::to_string(i)).c_str());
  ASSERT_EQ(status_row(), "-- 3 new --");
  struct step {
    int columns, rows;
    std::string marker;  // on the last row afterwards
    std::string last_row;
  };
  const step steps[] = {
      {40, 20, "-- 3 new --", "line 24"},  // 17 rows from line 8
      {50, 3, "-- 3 new --", "Varnel client for DOS version 1.00"},  // no window, the last row kept
      {60, 38, "-- 1 new --", "line 42"},  // 35 rows from line 8: 41 and 42 shown
      {80, 45, "", "line 43"},             // 42 rows: rows past the newest, so it follows
  };
  for (const step& s : steps) {
    SCOPED_TRACE(std::to_string(s.columns) + "x" + std::to_string(s.rows));
    resize(s.columns, s.rows);
    EXPECT_EQ(status_row(), s.marker);
    EXPECT_EQ(row(console.history_rows), s.last_row);
    EXPECT_EQ(history_unseen(), s.marker.empty() ? 0 : s.marker[3] - '0');
  }
}

// The input line, its cursor and whatever the paste guard asks stay; the view is worked out
// again for the width, and the row drawn where the input row now is.
TEST_F(ConsoleRelayout, TheInputLineKeepsItsCursorAndGetsAViewForTheNewWidth) {
  open_with(relayout_with(), 80, 25);
  const std::string line = kanji(100);
  for (int i = 0; i < 100; ++i) type("\xe6\x97\xa5");  // 日, as the terminal sends it
  for (int i = 0; i < 30; ++i) type("\x1b[D");       // Left: the cursor before the 71st kanji
  ASSERT_EQ(line_of_input(), line);
  ASSERT_EQ(input_cursor(), 140);
  struct width_case {
    int columns, rows;
    int scroll;  // -1: any that keeps the cursor 8 cells or more from either edge
  };
  const width_case widths[] = {{40, 20, -1}, {23, 10, -1}, {200, 30, 0}, {80, 25, -1}};
  for (const width_case& w : widths) {
    SCOPED_TRACE(std::to_string(w.columns) + "x" + std::to_string(w.rows));
    memory_display_clear();
    resize(w.columns, w.rows);
    EXPECT_EQ(line_of_input(), line);
    EXPECT_EQ(input_cursor(), 140);
    const int column = input_cursor() - input_scroll();
    if (w.scroll >= 0) {
      EXPECT_EQ(input_scroll(), w.scroll);
    }
    EXPECT_GE(column, w.columns >= 23 ? 8 : 0);
    EXPECT_LE(column, w.columns - (w.columns >= 23 ? 8 : 1));
    EXPECT_EQ(input_scroll() % 2, 0) << "the view starts on a character";
    std::string shown;
    for (int16_t k = 0; k < console.screen_columns; ++k) {
      shown += static_cast<char>(video_cell(console.input_row, k)[0]);
      EXPECT_EQ(video_cell(console.input_row, k)[1], BAR_ATTR);
    }
    std::string expected = line.substr(static_cast<size_t>(input_scroll()), static_cast<size_t>(w.columns));
    if (expected.size() % 2 == 1) expected.back() = '\0';  // a kanji cut by the right edge: a blank
    expected.resize(static_cast<size_t>(w.columns), '\0');
    EXPECT_EQ(shown, expected);
    const std::vector<memory_record> records = all_records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().kind, MEMORY_CURSOR);
    EXPECT_EQ(records.back().a, console.input_row);
    EXPECT_EQ(records.back().b, column);
  }
  type("x");  // typing goes on at the cursor
  EXPECT_EQ(line_of_input(), kanji(70) + "x" + kanji(30));
}

TEST_F(ConsoleRelayout, APasteBeingAskedAboutKeepsItsQuestion) {
  settings_values asking = relayout_with();
  asking.paste = PASTE_ASK;
  open_with(asking, 80, 25);
  type("draft");
  type(PASTE_BEGIN);
  type("one\rtwo\rthree\rfour\r");
  type(PASTE_END);
  resize(40, 12);
  EXPECT_EQ(row(console.input_row), "paste 4 lines? (y/n)");
  type("y");
  EXPECT_EQ(sent, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(row(console.input_row), "draft");
}

// A held screen's notice is shown again on the new last row, cut for the new width so that
// "press any key" stays in view; the marker does not take its place.
TEST_F(ConsoleRelayout, AHeldScreenSaysWhyOnTheNewLastRow) {
  settings_values marking = relayout_with();
  marking.marker = true;
  open_with(marking, 80, 25);
  for (int i = 1; i <= 40; ++i) history_append(("line " + std::to_string(i)).c_str());
  history_scroll(-5);
  history_append("out of view");
  hold_begin("the server closed the connection");
  const std::string whole = "the server closed the connection -- press any key";
  ASSERT_EQ(status_row(), whole);
  struct step {
    int columns, rows;
    std::string shown;
  };
  const step steps[] = {{30, 10, "the server cl -- press any key"}, {100, 40, whole}, {80, 3, whole}, {12, 4, "the server c"}};
  for (const step& s : steps) {
    SCOPED_TRACE(std::to_string(s.columns) + "x" + std::to_string(s.rows));
    resize(s.columns, s.rows);
    EXPECT_EQ(status_row(), s.shown);
    EXPECT_EQ(video_cell(static_cast<int16_t>(console.screen_rows - 1), 0)[1], BAR_ATTR);
  }
}

// Sizes with no history row, one row, one column, the largest: every request and the cursor
// within the screen as it now is; the texts kept as they were while there is no window, so
// that the window comes back as it was.
TEST_F(ConsoleRelayout, TinySizesStayInsideTheScreenAndKeepTheTexts) {
  open_with(relayout_with(200), 80, 25);
  for (int i = 1; i <= 30; ++i) history_append(("line " + std::to_string(i) + " " + kanji(i)).c_str());
  type("typed " + std::string("\xe6\x97\xa5"));
  const std::vector<held_text> before = held_texts();
  std::vector<std::string> window;
  for (int r = 1; r <= 22; ++r) window.push_back(row(r));
  const int sizes[][2] = {{80, 3}, {80, 1}, {1, 1}, {2, 2}, {1, 3}, {80, 2}, {80, 25}};
  for (const auto& size : sizes) {
    const int columns = size[0], rows = size[1];
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    memory_display_clear();
    resize(columns, rows);
    history_scroll(-3);
    history_scroll(3);
    type("\x1b[D");
    type("\x1b[C");
    for (const memory_record& r : all_records()) {
      if (r.kind == MEMORY_UPDATE) {
        EXPECT_LE(r.a + r.b, columns * rows);
      } else if (r.kind == MEMORY_CURSOR) {
        EXPECT_LT(r.a, rows);
      }
    }
    EXPECT_GE(console.input_row, 0);
    EXPECT_LT(console.input_row, rows);
  }
  EXPECT_EQ(held_texts(), before);
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(row(r), window[static_cast<size_t>(r - 1)]) << "row " << r;
  EXPECT_EQ(row(console.input_row), "typed " + NICHI);
  // Appends with no history row are kept too, and shown once there is a window again.
  resize(40, 3);
  history_append("while squashed");
  resize(40, 25);
  EXPECT_EQ(row(console.history_rows), "while squashed");
  resize(255, 255);  // every line fits: from the first row
  EXPECT_EQ(row(1), "line 1 " + NICHI);
  EXPECT_EQ(row(31), "while squashed");
  EXPECT_EQ(row(0).substr(0, 6), "Varnel");
}

// Without the setting a new size changes nothing: the geometry found at the start stays
// and nothing is drawn or asked for.
TEST_F(ConsoleRelayout, WithoutTheSettingTheGeometryStays) {
  open_with(settings_values{}, 80, 25);
  history_append("before");
  memory_display_clear();
  EXPECT_FALSE(memory_display_resize(40, 12));
  EXPECT_EQ(console.screen_columns, 80);
  EXPECT_EQ(console.screen_rows, 25);
  EXPECT_EQ(bios_video_columns(), 80);
  EXPECT_TRUE(all_records().empty());
  EXPECT_EQ(row(1), "before");
}

}  // namespace
