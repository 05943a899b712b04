// Taking the screen over and giving it back: both display paths of the in-memory display,
// the failed ring allocation, the erase sequence on standard output, and a real terminal
// (pseudo-terminal read through libvterm), with and without one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "console/history.h"
#include "console/screen.h"
#include "console/video.h"
#include "pc/bios.h"
#include "pc/display.h"
#include "tests/support/memory_display.h"
#include "pc/dos.h"
#include "tests/support/pty_screen.h"

namespace {

const std::string TITLE = "Varnel client for DOS version 1.00";

std::vector<memory_record> all_records() {
  const memory_record* records = nullptr;
  const int n = memory_display_records(&records);
  return {records, records + n};
}

// Runs screen_close and returns what it wrote to standard output.
std::string close_screen() {
  testing::internal::CaptureStdout();
  screen_close();
  return testing::internal::GetCapturedStdout();
}

// Row r: its characters (zero bytes kept) and whether every cell has attribute `attr`.
std::string row_chars(int r) {
  std::string out;
  for (int k = 0; k < console.screen_columns; ++k) out += static_cast<char>(video_cell(r, k)[0]);
  return out;
}
bool row_attr_is(int r, uint8_t attr) {
  for (int k = 0; k < console.screen_columns; ++k) {
    if (video_cell(r, k)[1] != attr) return false;
  }
  return true;
}

void expect_title_row() {
  std::string expected = TITLE.substr(0, console.screen_columns);
  expected.resize(console.screen_columns, '\0');
  EXPECT_EQ(row_chars(0), expected);
  EXPECT_TRUE(row_attr_is(0, BAR_ATTR));
}

void expect_empty_rows(int first, int last, uint8_t attr) {
  const std::string empty(console.screen_columns, '\0');
  for (int r = first; r <= last; ++r) {
    EXPECT_EQ(row_chars(r), empty) << "row " << r;
    EXPECT_TRUE(row_attr_is(r, attr)) << "row " << r;
  }
}

struct path_case {
  const char* name;
  bool shadow;
  int columns, rows;
  int data_rows;  // what the BIOS data byte says, rows - 1 (-1: agrees with the font)
  int expected_rows;
};
// Test listings show a case by its name, not by its bytes (which hold pointers).
void PrintTo(const path_case& c, std::ostream* os) { *os << c.name; }

class ScreenPaths : public testing::TestWithParam<path_case> {};

TEST_P(ScreenPaths, OpensTitledAndEmptyWithTheCursorOnTheInputRow) {
  const path_case& c = GetParam();
  memory_display_use(static_cast<uint8_t>(c.columns), static_cast<uint8_t>(c.rows), c.shadow);
  if (c.data_rows >= 0) memory_display_set_data_rows(static_cast<uint8_t>(c.data_rows));
  ASSERT_EQ(screen_open(), 0);

  EXPECT_EQ(console.buffer, c.shadow ? bios_shadow_buffer() : bios_text_memory());
  EXPECT_EQ(console.screen_columns, c.columns);
  ASSERT_EQ(console.screen_rows, c.expected_rows);
  EXPECT_EQ(console.history_rows, c.expected_rows - 3);
  EXPECT_EQ(console.input_row, c.expected_rows - 2);
  expect_title_row();
  expect_empty_rows(1, console.history_rows, TEXT_ATTR);
  expect_empty_rows(console.input_row, console.input_row, BAR_ATTR);
  expect_empty_rows(console.screen_rows - 1, console.screen_rows - 1, TEXT_ATTR);
  EXPECT_EQ(history_head(), 0);
  EXPECT_EQ(history_top(), 0);
  EXPECT_EQ(history_first_lap(), 1);
  ASSERT_NE(history_slot(0), nullptr);

  // The whole screen first, the input row last, then the cursor at its column 0; every
  // request issued on the text-memory path too.
  const std::vector<memory_record> records = all_records();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.front().kind, MEMORY_UPDATE);
  EXPECT_EQ(records.front().a, 0);
  EXPECT_EQ(records.front().b, c.expected_rows * c.columns);
  const memory_record& input = records[records.size() - 2];
  EXPECT_EQ(input.kind, MEMORY_UPDATE);
  EXPECT_EQ(input.a, console.input_row * c.columns);
  EXPECT_EQ(input.b, c.columns);
  EXPECT_EQ(records.back().kind, MEMORY_CURSOR);
  EXPECT_EQ(records.back().a, console.input_row);
  EXPECT_EQ(records.back().b, 0);

  EXPECT_EQ(close_screen(), "\x1b[2J");
  EXPECT_EQ(history_slot(0), nullptr);
  EXPECT_EQ(close_screen(), "") << "a second close does nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Console, ScreenPaths,
    testing::Values(
        path_case{"ShadowBuffer", true, 80, 25, -1, 25},
        // Rows from the font information, whatever the BIOS data byte says.
        path_case{"ShadowRowsFromTheFont", true, 80, 25, 49, 25},
        path_case{"TextMemory", false, 80, 25, -1, 25},
        // Rows from the BIOS data byte on the text-memory path.
        path_case{"TextMemoryRowsFromBiosData", false, 80, 25, 29, 30},
        path_case{"NarrowerThanTheTitle", true, 20, 10, -1, 10},
        path_case{"Widest", true, 255, 60, -1, 60}),
    [](const testing::TestParamInfo<path_case>& info) { return std::string(info.param.name); });

TEST(Screen, FailedRingAllocationLeavesTheScreenClearedAndTitled) {
  for (const bool shadow : {true, false}) {
    memory_display_use(80, 25, shadow);
    dos_far_fail_next(1);
    ASSERT_EQ(screen_open(), -1);
    dos_far_fail_next(0);
    EXPECT_EQ(history_slot(0), nullptr);
    expect_title_row();
    expect_empty_rows(1, 24, TEXT_ATTR);
    EXPECT_EQ(screen_failure(), nullptr) << "the display opened";
    const std::vector<memory_record> records = all_records();
    ASSERT_EQ(records.size(), 1u) << "only the whole screen; no input row, no cursor";
    EXPECT_EQ(records[0].kind, MEMORY_UPDATE);
    EXPECT_EQ(records[0].a, 0);
    EXPECT_EQ(records[0].b, 2000);
    memory_display_clear();
    EXPECT_EQ(close_screen(), "\x1b[2J");
    EXPECT_TRUE(all_records().empty());
  }
}

// Screens too small for a history window still open, and nothing is drawn or asked for
// outside them.
TEST(Screen, TinyScreensStayInsideTheirCells) {
  for (const int rows : {1, 2, 3, 4}) {
    memory_display_use(80, static_cast<uint8_t>(rows), true);
    ASSERT_EQ(screen_open(), 0) << rows;
    EXPECT_GE(console.input_row, 0) << rows;
    EXPECT_LT(console.input_row, rows) << rows;
    history_append(std::string(300, 'x').c_str());
    history_scroll(-5);
    history_scroll(5);
    const uint8_t* after = console.buffer + rows * 80 * 2;
    for (int i = 0; i < 80 * 2; ++i) ASSERT_EQ(after[i], 0) << rows << " rows: byte " << i << " past the screen";
    for (const memory_record& r : all_records()) {
      if (r.kind == MEMORY_UPDATE) {
        EXPECT_LE(r.a + r.b, rows * 80) << rows;
      } else {
        EXPECT_LT(r.a, rows) << rows;
      }
    }
    close_screen();
  }
}

TEST(Screen, CloseWithoutOpenWritesNothing) { EXPECT_EQ(close_screen(), ""); }

// A console that never opened clears nothing: no erase on standard output (the user's
// screen, or the file it goes to), no request; screen_failure says why.
TEST(Screen, NoDisplayClearsNothingAndSaysWhy) {
  memory_display_use(80, 25, true);
  memory_display_fail_open("nothing to draw on here");
  ASSERT_EQ(screen_open(), -1);
  ASSERT_NE(screen_failure(), nullptr);
  EXPECT_STREQ(screen_failure(), "nothing to draw on here");
  EXPECT_EQ(history_slot(0), nullptr);
  EXPECT_EQ(close_screen(), "");
  EXPECT_TRUE(all_records().empty());
  // The next console that opens says nothing of it.
  memory_display_fail_open(nullptr);
  ASSERT_EQ(screen_open(), 0);
  EXPECT_EQ(screen_failure(), nullptr);
  EXPECT_EQ(close_screen(), "\x1b[2J");
}

TEST(Screen, ReopensAfterClose) {
  memory_display_use(80, 25, true);
  ASSERT_EQ(screen_open(), 0);
  history_append("before");
  close_screen();
  ASSERT_EQ(screen_open(), 0);
  expect_empty_rows(1, console.history_rows, TEXT_ATTR);
  EXPECT_EQ(history_slot(0)[0], 0);
  close_screen();
}

// ---- On a real terminal ----

bool shows_title(const pty_screen& s) { return s.row_text(0).rfind(TITLE, 0) == 0; }

TEST(ScreenTerminal, DrawsOnTheTerminalAndErasesBeforeGivingItBack) {
  pty_screen term(25, 80);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_TRUE(term.fork_run([&]() {
    close(ready[1]);
    display_use_backend(nullptr);
    if (screen_open() != 0) return 2;
    // "こんにちは" then a line of its own.
    history_append("hello \x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD");
    history_append("second line");
    display_flush();  // about to wait, as the chat loop would be
    char go = 0;
    if (read(ready[0], &go, 1) != 1) return 3;  // the parent has looked at the screen
    history_append("closing line");  // not yet written when the console closes
    screen_close();
    return 0;
  }));
  close(ready[0]);
  // The frame may arrive in pieces: wait for its history rows and its input row.
  EXPECT_TRUE(term.wait_for(
      [](const pty_screen& s) {
        return s.row_text(2).rfind("second line", 0) == 0 && s.cell(23, 79).bg.b != 0 &&
               s.cursor_row() == 23 && s.cursor_col() == 0;
      },
      10000))
      << term.screen_text();
  EXPECT_TRUE(shows_title(term)) << term.screen_text();
  EXPECT_TRUE(term.alt_screen());
  EXPECT_EQ(term.row_text(1).rfind("hello こんにちは", 0), 0u) << term.row_text(1);
  // Title and input rows on a blue background; the history, its text and its empty rows,
  // in the terminal's own colours, and never painted black: its rows are erased.
  EXPECT_FALSE(term.cell(0, 50).bg.is_default);
  EXPECT_NE(term.cell(0, 50).bg.b, 0);
  EXPECT_FALSE(term.cell(23, 10).bg.is_default);
  EXPECT_NE(term.cell(23, 10).bg.b, 0);
  for (const auto& [row, col] : {std::pair{1, 0}, std::pair{2, 3}, std::pair{10, 10}, std::pair{24, 79}}) {
    EXPECT_TRUE(term.cell(row, col).fg.is_default) << row << "," << col;
    EXPECT_TRUE(term.cell(row, col).bg.is_default) << row << "," << col;
    EXPECT_FALSE(term.cell(row, col).bold) << row << "," << col;
  }
  EXPECT_EQ(term.raw_output().find("\x1b[40m"), std::string::npos) << "a black background was drawn";
  EXPECT_EQ(term.cursor_row(), 23);
  EXPECT_EQ(term.cursor_col(), 0);

  const size_t mark = term.raw_output().size();
  ASSERT_EQ(write(ready[1], "g", 1), 1);
  close(ready[1]);
  EXPECT_EQ(term.wait_exit(10000), 0);
  const std::string after = term.raw_output().substr(mark);
  const size_t erase = after.find("\x1b[2J");
  ASSERT_NE(erase, std::string::npos) << "the erase reaches the terminal";
  // The last frame is written before the erase, never over the erased screen.
  const size_t last_frame = after.find("closing line");
  ASSERT_NE(last_frame, std::string::npos);
  EXPECT_LT(last_frame, erase);
  EXPECT_FALSE(term.alt_screen());
  // The erase comes before the terminal leaves the alternate screen.
  const size_t leave = after.find("\x1b[?1049l");
  if (leave != std::string::npos) {
    EXPECT_LT(erase, leave);
  }
}

TEST(ScreenTerminal, NoTerminalFailsWithNothingDrawnOrErased) {
  pty_screen term(25, 80);
  pty_spawn_options options;
  options.controlling_tty = false;
  ASSERT_TRUE(term.fork_run(
      []() {
        display_use_backend(nullptr);
        if (screen_open() != -1) return 2;
        if (bios_video_columns() != 0) return 3;
        const char* why = screen_failure();
        if (why == nullptr || std::string(why).rfind("there is no terminal to draw on", 0) != 0) return 4;
        screen_close();  // standard output is the terminal here
        return 0;
      },
      options));
  EXPECT_EQ(term.wait_exit(10000), 0);
  EXPECT_EQ(term.raw_output(), "");
}

}  // namespace
