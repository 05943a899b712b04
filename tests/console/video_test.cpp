// The console's geometry and its two video services on the in-memory display: which cells a
// refresh asks for and where the cursor goes.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/video.h"
#include "pc/bios.h"
#include "tests/support/memory_display.h"

namespace {

// Each test starts on an open 80 by 25 shadow-buffer console with an empty request list, so
// whatever is recorded comes from the test's own calls.
class Video : public testing::Test {
 protected:
  void SetUp() override {
    memory_display_use(80, 25, true);
    ASSERT_EQ(screen_open(), 0);
    // Opening the screen issues requests of its own; left in the list, they would break the count
    // of one that only_record expects.
    memory_display_clear();
  }
  void TearDown() override {
    // Closing an open console writes the erase sequence to standard output; capturing it keeps it
    // out of the test listing.
    testing::internal::CaptureStdout();
    screen_close();
    testing::internal::GetCapturedStdout();
  }
  // Expects exactly one request since the last clear, copies it out before clearing the list, and
  // so leaves the list empty for the next call in a loop.
  static memory_record only_record() {
    const memory_record* records = nullptr;
    EXPECT_EQ(memory_display_records(&records), 1);
    const memory_record r = records[0];
    memory_display_clear();
    return r;
  }
};

TEST_F(Video, TwentyFiveByEightyLayout) {
  EXPECT_EQ(console.screen_columns, 80);
  EXPECT_EQ(console.screen_rows, 25);
  EXPECT_EQ(console.history_rows, 22);
  EXPECT_EQ(console.input_row, 23);
  // A cell is two bytes, character then attribute: row 23, column 5 is cell 1845, so its character
  // is at byte 3690 and its attribute at 3691.
  EXPECT_EQ(&video_cell(23, 5)[0], console.buffer + (23 * 80 + 5) * 2);
  EXPECT_EQ(&video_cell(23, 5)[1], console.buffer + (23 * 80 + 5) * 2 + 1);
}

TEST_F(Video, RefreshAsksForWholeRowsAsCells) {
  struct refresh_case {
    int first_row, row_count;
    uint16_t first_cell, cells;
  };
  // Positions and lengths count cells, not bytes. A row count of 0 still issues a request, for 0
  // cells.
  const refresh_case cases[] = {
      {23, 1, 23 * 80, 80},  // the input row: byte 23 * 160 of the buffer
      {0, 25, 0, 2000},
      {1, 22, 80, 1760},
      {22, 1, 1760, 80},
      {5, 0, 400, 0},
  };
  for (const refresh_case& c : cases) {
    video_refresh(static_cast<int16_t>(c.first_row), static_cast<int16_t>(c.row_count));
    const memory_record r = only_record();
    EXPECT_EQ(r.kind, MEMORY_UPDATE);
    EXPECT_EQ(r.a, c.first_cell) << c.first_row;
    EXPECT_EQ(r.b, c.cells) << c.first_row;
  }
  EXPECT_EQ(23 * 80 * 2, console.input_row * 160);
}

TEST_F(Video, CursorTakesTheLowEightBitsOnPageZero) {
  struct cursor_case {
    int column, row;
    uint16_t shown_row, shown_column;
  };
  // Only the low byte of each coordinate survives: 0x130 becomes 0x30 and -1 becomes 0xFF. The
  // call takes the column first, while the record holds the row in a and the column in b.
  const cursor_case cases[] = {
      {0, 23, 23, 0},
      {79, 23, 23, 79},
      {81, 23, 23, 81},     // past the edge: passed on as given
      {0x130, 0x117, 0x17, 0x30},
      {-1, 23, 23, 0xFF},
  };
  for (const cursor_case& c : cases) {
    video_set_cursor(static_cast<int16_t>(c.column), static_cast<int16_t>(c.row));
    const memory_record r = only_record();
    EXPECT_EQ(r.kind, MEMORY_CURSOR);
    EXPECT_EQ(r.a, c.shown_row) << c.column << "," << c.row;
    EXPECT_EQ(r.b, c.shown_column) << c.column << "," << c.row;
  }
}

TEST_F(Video, RefreshOfRowsThatMovedSaysSoInTheSameRequest) {
  struct moved_case {
    int first_row, row_count, moved;
  };
  // The moved count is passed on unchanged, even when negative or, like 40, larger than the 22
  // rows refreshed.
  const moved_case cases[] = {{1, 22, 1}, {1, 22, 3}, {1, 22, -1}, {1, 22, 40}, {1, 22, 0}, {23, 1, 0}};
  for (const moved_case& c : cases) {
    video_refresh(static_cast<int16_t>(c.first_row), static_cast<int16_t>(c.row_count),
                  static_cast<int16_t>(c.moved));
    const memory_record r = only_record();
    EXPECT_EQ(r.kind, MEMORY_UPDATE);
    EXPECT_EQ(r.a, c.first_row * 80) << c.first_row << ", " << c.moved;
    EXPECT_EQ(r.b, c.row_count * 80) << c.first_row << ", " << c.moved;
    EXPECT_EQ(r.moved, c.moved) << c.first_row << ", " << c.moved;
  }
  // Rows before the first, a negative count or rows past any buffer ask for nothing outside it.
  video_refresh(-1, 22, 1);
  video_refresh(1, -1, 1);
  const memory_record* records = nullptr;
  EXPECT_EQ(memory_display_records(&records), 0);
  // The end is held to row 255: 55 rows from row 200 on, 4400 cells, rather than 30000 rows.
  video_refresh(200, 30000);
  EXPECT_EQ(only_record().b, (255 - 200) * 80);
}

// Stands outside the fixture, whose SetUp opens the shadow buffer, and so opens and closes its own
// console.
TEST(VideoTextMemory, RequestsAreIssuedAndCountedInTheTextMemory) {
  memory_display_use(40, 25, false);
  ASSERT_EQ(screen_open(), 0);
  EXPECT_EQ(console.buffer, bios_text_memory());
  memory_display_clear();
  video_refresh(console.input_row, 1);
  const memory_record* records = nullptr;
  ASSERT_EQ(memory_display_records(&records), 1);
  EXPECT_EQ(records[0].a, 23 * 40);
  EXPECT_EQ(records[0].b, 40);
  memory_display_clear();
  video_refresh(1, 22, 2);  // the text memory path hears the rows moved too
  ASSERT_EQ(memory_display_records(&records), 1);
  EXPECT_EQ(records[0].a, 40);
  EXPECT_EQ(records[0].moved, 2);
  testing::internal::CaptureStdout();
  screen_close();
  testing::internal::GetCapturedStdout();
}

}  // namespace
