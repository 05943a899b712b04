// The history under the settings, on the in-memory display: the ring `scrollback` sizes (up
// to 10000 slots), the style each piece keeps and is drawn in when scrolled back, the time
// stamp that is part of the text, and the marker of texts that arrived out of view.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "console/history.h"
#include "console/status.h"
#include "console/video.h"
#include "pc/bios.h"
#include "settings/settings.h"
#include "tests/console/console_fixture.h"
#include "tests/support/memory_display.h"

namespace {

// The console opened under `values`; no settings again after each test.
class HistorySettings : public MemoryConsole {
 protected:
  void open_with(const settings_values& values, int columns, int rows) {
    settings_use(values);
    open(columns, rows);
  }
  void TearDown() override {
    MemoryConsole::TearDown();
    settings_use(settings_values{});
  }

  static std::string slot(int s) { return reinterpret_cast<const char*>(history_slot(static_cast<int16_t>(s))); }
  // Row r's characters up to the first empty cell, in the frame the display shows next.
  static std::string row(int r) {
    display_flush();
    std::string out;
    for (int k = 0; k < console.screen_columns && video_cell(static_cast<int16_t>(r), static_cast<int16_t>(k))[0] != 0;
         ++k) {
      out += static_cast<char>(video_cell(static_cast<int16_t>(r), static_cast<int16_t>(k))[0]);
    }
    return out;
  }
  // The status row: its characters (trailing empty cells left off) and its first attribute.
  static std::string status_text() {
    std::string out;
    const int16_t r = static_cast<int16_t>(console.screen_rows - 1);
    for (int16_t k = 0; k < console.screen_columns; ++k) out += static_cast<char>(video_cell(r, k)[0]);
    return out.substr(0, out.find_last_not_of('\0') + 1);
  }
  static uint8_t status_attr() { return video_cell(static_cast<int16_t>(console.screen_rows - 1), 0)[1]; }

  // Every window row shows its slot's bytes, each cell in the attribute the slot's style
  // gives it: the span's inside the span, the text's over the rest of the piece, the text
  // attribute on the empty cells after it.
  static void expect_window_shows_styled_ring() {
    display_flush();
    const int capacity = history_capacity();
    for (int r = 1; r <= console.history_rows; ++r) {
      const int16_t s = static_cast<int16_t>((history_top() + r - 1) % capacity);
      const uint8_t* line = history_slot(s);
      const history_slot_style* style = history_style_of(s);
      for (int k = 0; k < console.screen_columns; ++k) {
        const bool in_span = k >= style->span_from && k < style->span_from + style->span_length;
        const uint8_t* cell = video_cell(static_cast<int16_t>(r), static_cast<int16_t>(k));
        ASSERT_EQ(cell[0], line[k]) << "row " << r << " column " << k;
        const uint8_t attr = in_span ? style->span_attr : line[k] != 0 ? style->attr : TEXT_ATTR;
        ASSERT_EQ(cell[1], attr) << "row " << r << " column " << k;
      }
    }
  }

  static void append_lines(int first, int last) {
    for (int i = first; i <= last; ++i) history_append(("line " + std::to_string(i)).c_str());
  }
};

settings_values with_scrollback(int16_t lines) {
  settings_values v;
  v.scrollback = lines;
  return v;
}

// "HH:MM " of the local time `t`.
std::string stamp_of(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  char out[16];
  std::strftime(out, sizeof out, "%H:%M ", &local);
  return out;
}

// `scrollback` slots, or one more than the window's rows when that is more; the ring keeps
// that many lines, its first lap and its wrap bounding the scroll as the 50-slot ring's do.
TEST_F(HistorySettings, ScrollbackSetsTheSlotsOfTheRing) {
  struct ring_case {
    int16_t scrollback;
    int columns, rows;
    int capacity;
  };
  const std::vector<ring_case> cases = {
      {50, 80, 25, 50},     {51, 80, 25, 51},       {2000, 80, 25, 2000}, {10000, 80, 25, 10000},
      {50, 80, 60, 58},     {100, 80, 200, 198},    {10000, 255, 255, 10000},
  };
  for (const ring_case& c : cases) {
    TearDown();
    open_with(with_scrollback(c.scrollback), c.columns, c.rows);
    const std::string what = std::to_string(c.scrollback) + " at " + std::to_string(c.rows) + " rows";
    ASSERT_EQ(history_capacity(), c.capacity) << what;
    const int rows = console.history_rows;
    // The first lap: back stops at the first line ever written.
    append_lines(1, c.capacity - 1);
    history_scroll(-32767);
    EXPECT_EQ(history_top(), 0) << what;
    EXPECT_EQ(row(1), "line 1") << what;
    // Wrapped by 7 lines: the oldest kept is line 8, and back stops there.
    history_scroll(32767);
    append_lines(c.capacity, c.capacity + 7);
    EXPECT_EQ(row(rows), "line " + std::to_string(c.capacity + 7)) << what;
    EXPECT_EQ(history_first_lap(), 0) << what;
    for (int moved = 0; moved < c.capacity; moved += 32767 / 2) history_scroll(-32767 / 2);
    history_scroll(-32767);
    EXPECT_EQ(history_top(), history_head()) << what;
    EXPECT_EQ(row(1), "line 8") << what;
    EXPECT_EQ(row(rows), "line " + std::to_string(7 + rows)) << what;
    // Forward again to the newest line.
    history_to_newest();
    EXPECT_EQ(row(rows), "line " + std::to_string(c.capacity + 7)) << what;
    EXPECT_EQ((history_top() + rows) % history_capacity(), history_head()) << what;
  }
}

// The ring at 10000 slots over texts of many pieces and a flood of single lines: every
// slot is the text it should be, the window true, the oldest line where the wrap left it.
TEST_F(HistorySettings, TheRingAtTenThousandSlotsKeepsTheNewestTenThousandLines) {
  open_with(with_scrollback(10000), 80, 25);
  ASSERT_EQ(history_capacity(), 10000);
  // 24 texts of 410 pieces (32767 bytes), then 200 lines: 10040 lines stored in all.
  std::string longest(32767, 0);
  for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<char>('A' + (i / 80) % 26);
  for (int i = 0; i < 24; ++i) history_append(longest.c_str());
  append_lines(1, 200);
  EXPECT_EQ(history_head(), (24 * 410 + 200) % 10000);
  EXPECT_EQ(slot((history_head() + 9999) % 10000), "line 200");
  // The oldest kept: piece 40 of the first long text.
  EXPECT_EQ(slot(history_head()), std::string(80, static_cast<char>('A' + 40 % 26)));
  expect_window_shows_styled_ring();
  for (int i = 0; i < 10000 / 11 + 1; ++i) history_scroll(-11);
  EXPECT_EQ(history_top(), history_head());
  EXPECT_EQ(row(1), std::string(80, static_cast<char>('A' + 40 % 26)));
  expect_window_shows_styled_ring();
}

// Each piece keeps the text's attribute and the part of the span that lies in it (with the
// stamp, the span moves on by the stamp's bytes); the window draws them so, also after it
// was scrolled away and back, and a slot the ring overwrote with a plain text is plain.
TEST_F(HistorySettings, StylesTravelWithTheirPieces) {
  struct piece {
    std::string bytes;
    uint8_t attr;
    int span_from, span_length;
  };
  struct style_case {
    bool stamps;
    std::string text;
    history_style style;
    std::vector<piece> pieces;  // stamps: the bytes after the stamp of the first piece
  };
  const history_style name{TEXT_ATTR, 0x0A, 0, 5};           // "[bob]" in green
  const history_style both{0x0E, 0x0C, 0, 5};                 // highlighted, "[bob]" in red
  const history_style long_name{0x0E, 0x0D, 0, 14};           // a span over two pieces
  const history_style inside{TEXT_ATTR, 0x09, 12, 3};          // a span inside the second piece
  const std::vector<style_case> cases = {
      {false, "[bob] hi", name, {{"[bob] hi", TEXT_ATTR, 0, 5}}},
      {false, "[bob] abcdefghijklmn", both, {{"[bob] abcd", 0x0E, 0, 5}, {"efghijklmn", 0x0E, 0, 0}}},
      {false, "[abcdefghijkl] x", long_name, {{"[abcdefghi", 0x0E, 0, 10}, {"jkl] x", 0x0E, 0, 4}}},
      {false, "0123456789abcdefghij", inside, {{"0123456789", TEXT_ATTR, 0, 0}, {"abcdefghij", TEXT_ATTR, 2, 3}}},
      {true, "[bob] hi", name, {{"[bob", TEXT_ATTR, 6, 4}, {"] hi", TEXT_ATTR, 0, 1}}},
      {true, "[bob] abcdefghijklmn", both,
       {{"[bob", 0x0E, 6, 4}, {"] abcdefgh", 0x0E, 0, 1}, {"ijklmn", 0x0E, 0, 0}}},
      {false, "", name, {}},
  };
  for (const style_case& c : cases) {
    TearDown();
    settings_values v;
    v.timestamps = c.stamps;
    open_with(v, 10, 8);
    history_append_styled(c.text.c_str(), c.style);
    ASSERT_EQ(history_head(), static_cast<int16_t>(c.pieces.size())) << c.text;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const history_slot_style* style = history_style_of(static_cast<int16_t>(i));
      const std::string stored = slot(static_cast<int>(i));
      EXPECT_EQ(c.stamps && i == 0 ? stored.substr(6) : stored, c.pieces[i].bytes) << c.text << " piece " << i;
      EXPECT_EQ(style->attr, c.pieces[i].attr) << c.text << " piece " << i;
      EXPECT_EQ(style->span_from, c.pieces[i].span_from) << c.text << " piece " << i;
      EXPECT_EQ(style->span_length, c.pieces[i].span_length) << c.text << " piece " << i;
      if (c.pieces[i].span_length > 0) {
        EXPECT_EQ(style->span_attr, c.style.span_attr) << c.text << " piece " << i;
      }
    }
    expect_window_shows_styled_ring();
    // Away and back: 5 rows, 50 slots; 20 plain lines push the texts out of the window.
    append_lines(1, 20);
    history_scroll(-100);
    ASSERT_EQ(history_top(), 0);
    expect_window_shows_styled_ring();
    // Round the ring: the styled slots hold plain lines now.
    history_to_newest();
    append_lines(21, 60);
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const history_slot_style* style = history_style_of(static_cast<int16_t>(i));
      EXPECT_EQ(style->attr, TEXT_ATTR) << c.text;
      EXPECT_EQ(style->span_length, 0) << c.text;
    }
    history_scroll(-100);
    expect_window_shows_styled_ring();
  }
}

// With `timestamps`, a text that is not empty is stored after "HH:MM " of the local time:
// the stamp is cut into pieces with it (between characters) and counts in the 32767 bytes.
TEST_F(HistorySettings, TimestampsBeginEveryTextAndCountInTheCutAndTheLimit) {
  struct stamp_case {
    int columns;
    std::string text;
    std::vector<std::string> after_stamp;  // the pieces, the stamp's 6 bytes shown as "S"
  };
  const std::vector<stamp_case> cases = {
      {80, "hello", {"SSSSSShello"}},
      {10, "abcdefgh", {"SSSSSSabcd", "efgh"}},
      {10, "abc\x93\xFA" "d", {"SSSSSSabc", "\x93\xFA" "d"}},  // 日 would cross the row's end
      {10, "ab\x93\xFA" "d", {"SSSSSSab\x93\xFA", "d"}},
      {4, "abc", {"SSSS", "SSab", "c"}},                           // the stamp itself cut
      {7, "\x93\xE4" "x", {"SSSSSS", "\x93\xE4" "x"}},         // 謎 does not fit after the stamp
      {1, "\x93\xE4", {"S", "S", "S", "S", "S", "S", "\x93\xE4"}},  // one column: 謎 a piece of its own
      {80, "", {}},
      {80, std::string("\0abc", 4), {}},
  };
  settings_values v;
  v.timestamps = true;
  for (const stamp_case& c : cases) {
    TearDown();
    open_with(v, c.columns, 8);
    const time_t before = time(nullptr);
    history_append(c.text.c_str());
    const time_t after = time(nullptr);
    ASSERT_EQ(history_head(), static_cast<int16_t>(c.after_stamp.size())) << c.columns << ": " << c.text;
    std::string stored, wanted;
    for (size_t i = 0; i < c.after_stamp.size(); ++i) {
      EXPECT_EQ(slot(static_cast<int>(i)).size(), c.after_stamp[i].size()) << c.columns << ": " << c.text;
      stored += slot(static_cast<int>(i));
      wanted += c.after_stamp[i];
    }
    if (wanted.empty()) continue;
    const std::string stamp = stored.substr(0, 6);
    EXPECT_TRUE(stamp == stamp_of(before) || stamp == stamp_of(after)) << stamp;
    EXPECT_EQ(stored.substr(6), wanted.substr(6)) << c.columns << ": " << c.text;
  }

  // 32761 bytes and the stamp make the longest text stored; one byte more adds no line.
  TearDown();
  open_with(v, 80, 25);
  history_append(std::string(32761, 'q').c_str());
  EXPECT_EQ(history_head(), (32767 + 79) / 80 % 50);
  EXPECT_EQ(slot((history_head() + 49) % 50), std::string(32767 % 80, 'q'));
  const int16_t head = history_head();
  history_append(std::string(32762, 'q').c_str());
  EXPECT_EQ(history_head(), head);
  history_append(nullptr);
  EXPECT_EQ(history_head(), head);
}

// One step of a marker scenario and what it leaves: the texts counted and the status row.
struct marker_step {
  enum { LINES, TEXT, SCROLL, NEWEST } what;
  int n;  // LINES: how many one-line texts; TEXT: pieces of one text; SCROLL: lines
  int unseen;
  std::string status;  // "" for an empty status row
};

void run_marker_steps(const std::vector<marker_step>& steps, int* counter) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const marker_step& s = steps[i];
    switch (s.what) {
      case marker_step::LINES:
        for (int k = 0; k < s.n; ++k) history_append(("text " + std::to_string(++*counter)).c_str());
        break;
      case marker_step::TEXT:
        history_append(std::string(static_cast<size_t>(s.n) * 80, static_cast<char>('a' + ++*counter % 26)).c_str());
        break;
      case marker_step::SCROLL:
        history_scroll(static_cast<int16_t>(s.n));
        break;
      case marker_step::NEWEST:
        history_to_newest();
        break;
    }
    ASSERT_EQ(history_unseen(), s.unseen) << "step " << i;
    std::string shown;
    const int16_t r = static_cast<int16_t>(console.screen_rows - 1);
    for (int16_t k = 0; k < console.screen_columns; ++k) shown += static_cast<char>(video_cell(r, k)[0]);
    shown = shown.substr(0, shown.find_last_not_of('\0') + 1);
    ASSERT_EQ(shown, s.status) << "step " << i;
    ASSERT_EQ(video_cell(r, 0)[1], s.status.empty() ? TEXT_ATTR : BAR_ATTR) << "step " << i;
    ASSERT_EQ(status_shown(), !s.status.empty()) << "step " << i;
  }
}

// Texts whose last piece arrives below the window count until a window row has shown
// them; the newest line in view empties the row. An 80x25 console: 22 rows, 50 slots.
TEST_F(HistorySettings, MarkerCountsTextsThatArrivedOutOfViewUntilShown) {
  using s = marker_step;
  struct scenario {
    const char* name;
    std::vector<marker_step> steps;
  };
  const std::vector<scenario> scenarios = {
      {"back one line, texts below, down again",
       {{s::LINES, 30, 0, ""}, {s::SCROLL, -1, 0, ""}, {s::LINES, 3, 3, "-- 3 new --"},
        {s::SCROLL, 1, 3, "-- 3 new --"}, {s::SCROLL, 1, 2, "-- 2 new --"}, {s::SCROLL, 1, 1, "-- 1 new --"},
        {s::SCROLL, 1, 0, ""}}},
      {"a text of three pieces counts once, shown when its last piece is",
       {{s::LINES, 30, 0, ""}, {s::SCROLL, -2, 0, ""}, {s::TEXT, 3, 1, "-- 1 new --"},
        {s::SCROLL, 3, 1, "-- 1 new --"}, {s::LINES, 1, 2, "-- 2 new --"}, {s::SCROLL, 2, 1, "-- 1 new --"},
        {s::SCROLL, 1, 0, ""}}},
      {"up and down again: shown once is shown",
       {{s::LINES, 30, 0, ""}, {s::SCROLL, -5, 0, ""}, {s::LINES, 4, 4, "-- 4 new --"},
        {s::SCROLL, 6, 3, "-- 3 new --"}, {s::SCROLL, -10, 3, "-- 3 new --"}, {s::NEWEST, 0, 0, ""}}},
      {"a text that runs past the last row from inside moves the window on",
       {{s::LINES, 21, 0, ""}, {s::TEXT, 2, 0, ""}}},
      {"texts that land in the window on its first lap are shown",
       {{s::LINES, 3, 0, ""}, {s::SCROLL, -1, 0, ""}, {s::LINES, 5, 0, ""}}},
      // Once the ring wraps into the window, the window begins with the oldest line and moves
      // along: each text is shown as it passes through, 28 rows after it came (50 - 22).
      {"far back, a flood: the ring wraps into the window",
       {{s::LINES, 30, 0, ""}, {s::SCROLL, -8, 0, ""}, {s::LINES, 20, 20, "-- 20 new --"},
        {s::LINES, 80, 28, "-- 28 new --"}, {s::SCROLL, 11, 17, "-- 17 new --"}, {s::NEWEST, 0, 0, ""}}},
      {"the wrapped ring's window at the oldest line moves along",
       {{s::LINES, 60, 0, ""}, {s::SCROLL, -100, 0, ""}, {s::LINES, 5, 5, "-- 5 new --"},
        {s::LINES, 60, 28, "-- 28 new --"}, {s::SCROLL, 10, 18, "-- 18 new --"}, {s::NEWEST, 0, 0, ""}}},
      {"Down to the newest line shows everything",
       {{s::LINES, 60, 0, ""}, {s::SCROLL, -20, 0, ""}, {s::LINES, 5, 5, "-- 5 new --"}, {s::SCROLL, 100, 0, ""}}},
  };
  settings_values v;
  v.marker = true;
  for (const scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    TearDown();
    open_with(v, 80, 25);
    int counter = 0;
    run_marker_steps(sc.steps, &counter);
    expect_window_shows_styled_ring();
  }
}

// Texts whose last piece the window never showed before the ring overwrote it still count:
// on a window of 5 rows at the oldest line of a wrapped ring, texts of 10 pieces move it on
// by 10 rows each, so that no last piece ever reaches one of its rows.
TEST_F(HistorySettings, MarkerCountsTextsTheRingLostAndShowsNineThousandNineHundredNinetyNinePlus) {
  settings_values v;
  v.marker = true;
  for (const auto& [texts, shown] : std::vector<std::pair<int, std::string>>{{9999, "-- 9999 new --"},
                                                                              {10000, "-- 9999+ new --"},
                                                                              {12345, "-- 9999+ new --"}}) {
    TearDown();
    open_with(v, 20, 8);
    append_lines(1, 60);
    history_scroll(-100);
    ASSERT_EQ(history_top(), history_head());
    const std::string ten_rows(200, 'x');
    for (int i = 0; i < texts; ++i) history_append(ten_rows.c_str());
    EXPECT_EQ(history_unseen(), texts);
    EXPECT_EQ(status_text(), shown);
    history_to_newest();
    EXPECT_EQ(history_unseen(), 0);
    EXPECT_EQ(status_text(), "");
  }
}

// The row is the marker's only while it shows the marker or nothing: a notice shown there
// meanwhile stays, whatever the count does, and once it is gone the marker comes back at
// the next change. On a screen without a row below the input row nothing is shown.
TEST_F(HistorySettings, MarkerLeavesOtherNoticesAndScreensWithoutTheRow) {
  settings_values v;
  v.marker = true;
  open_with(v, 40, 25);
  append_lines(1, 40);
  history_scroll(-3);
  append_lines(41, 42);
  ASSERT_EQ(status_text(), "-- 2 new --");
  status_show("connection lost", 0x4F);
  append_lines(43, 43);
  EXPECT_EQ(status_text(), "connection lost");
  history_to_newest();  // every text shown: the notice still stays
  EXPECT_EQ(status_text(), "connection lost");
  EXPECT_EQ(status_attr(), 0x4F);
  status_clear();
  history_scroll(-3);
  append_lines(44, 44);
  EXPECT_EQ(status_text(), "-- 1 new --");
  history_to_newest();
  EXPECT_EQ(status_text(), "");
  // A narrow row shows the marker cut, and still knows it for its own.
  TearDown();
  open_with(v, 8, 25);
  append_lines(1, 40);
  history_scroll(-3);
  append_lines(41, 42);
  EXPECT_EQ(status_text(), "-- 2 new");
  append_lines(43, 43);
  EXPECT_EQ(status_text(), "-- 3 new");
  history_to_newest();
  EXPECT_EQ(status_text(), "");

  // One row: the input row, and no row below it.
  TearDown();
  open_with(v, 20, 1);
  console.input_row = 0;
  memory_display_clear();
  append_lines(1, 3);
  history_scroll(-1);
  EXPECT_FALSE(status_shown());
  const memory_record* records = nullptr;
  EXPECT_EQ(memory_display_records(&records), 0);
  EXPECT_EQ(video_cell(0, 0)[0], 0);
}

// Without `marker` nothing counts and the status row is never written, whatever the
// history does; the newest-line move is there for the key that asks for it.
TEST_F(HistorySettings, WithoutTheMarkerTheStatusRowStaysEmpty) {
  open_with(settings_values{}, 80, 25);
  append_lines(1, 60);
  history_scroll(-100);
  memory_display_clear();
  append_lines(61, 200);
  EXPECT_EQ(history_unseen(), 0);
  const memory_record* records = nullptr;
  const int n = memory_display_records(&records);
  for (int i = 0; i < n; ++i) EXPECT_LT(records[i].a, 23 * 80) << "a request past the history window";
  EXPECT_EQ(status_text(), "");
  EXPECT_EQ(status_attr(), TEXT_ATTR);
  history_to_newest();
  EXPECT_EQ(row(22), "line 200");
}

// Random styled texts (hostile bytes, zero bytes, spans anywhere, some past the text) and
// scrolls under every setting of the history: the window always shows the ring in its
// styles, every slot's span lies within the row, and the marker's count never goes
// negative and is 0 whenever the newest line is in view.
TEST_F(HistorySettings, RandomStyledAppendsAndScrollsKeepTheWindowTrue) {
  struct geometry {
    int columns, rows;
    int16_t scrollback;
  };
  std::mt19937 random(4242);
  settings_values v;
  v.timestamps = true;
  v.marker = true;
  for (const geometry g : {geometry{80, 25, 50}, geometry{7, 6, 60}, geometry{255, 60, 300}, geometry{1, 5, 50}}) {
    TearDown();
    v.scrollback = g.scrollback;
    open_with(v, g.columns, g.rows);
    for (int step = 0; step < 2000; ++step) {
      const int what = static_cast<int>(random() % 10);
      if (what == 0) {
        history_scroll(static_cast<int16_t>(static_cast<int>(random() % 41) - 20));
      } else if (what == 1) {
        history_to_newest();
      } else {
        std::string text(random() % 600, '\0');
        for (char& c : text) c = static_cast<char>(random() % 16 == 0 ? 0 : 1 + random() % 255);
        history_style style;
        style.attr = static_cast<uint8_t>(random());
        style.span_attr = static_cast<uint8_t>(random());
        style.span_from = static_cast<int16_t>(random() % 700);
        style.span_length = static_cast<int16_t>(random() % 300);
        history_append_styled(text.c_str(), style);
      }
      ASSERT_NO_FATAL_FAILURE(expect_window_shows_styled_ring()) << g.columns << "x" << g.rows << " step " << step;
      for (int16_t s = 0; s < history_capacity(); ++s) {
        const history_slot_style* style = history_style_of(s);
        ASSERT_LE(style->span_from + style->span_length, HISTORY_LINE) << "slot " << s;
      }
      ASSERT_GE(history_unseen(), 0);
      const int16_t newest = static_cast<int16_t>((history_head() + history_capacity() - 1) % history_capacity());
      const bool newest_in_view =
          (history_first_lap() == 1 && history_head() == 0) ||
          (newest - history_top() + history_capacity()) % history_capacity() < console.history_rows;
      if (newest_in_view) {
        ASSERT_EQ(history_unseen(), 0) << "step " << step;
      }
    }
  }
}

}  // namespace
