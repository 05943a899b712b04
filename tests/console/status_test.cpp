// The status row: the screen's last row, cut between characters, emptied as the console
// left it, and absent on a screen without a row below the input row.
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "console/status.h"
#include "tests/console/console_fixture.h"

namespace {

class StatusRow : public MemoryConsole {
 protected:
  std::string row_text(int16_t row) const {
    std::string s;
    for (int16_t k = 0; k < console.screen_columns; ++k) s += static_cast<char>(video_cell(row, k)[0]);
    return s;
  }
};

TEST_F(StatusRow, ShowsTheTextCutBetweenCharactersAndEmptiesAsTheConsoleLeftIt) {
  open(10, 6);
  // Five ASCII bytes and three double-byte characters: the third would end past column 10.
  status_show("abcde\x93\xfa\x93\xfa\x93\xfa", 0x0E);
  EXPECT_TRUE(status_shown());
  EXPECT_EQ(row_text(5), std::string("abcde\x93\xfa\x93\xfa\0", 10));
  EXPECT_EQ(video_cell(5, 0)[1], 0x0E);
  const memory_record* records;
  ASSERT_EQ(memory_display_records(&records), 1);
  EXPECT_EQ(records[0].kind, MEMORY_UPDATE);
  EXPECT_EQ(records[0].a, 5 * 10);
  EXPECT_EQ(records[0].b, 10);

  status_clear();
  EXPECT_FALSE(status_shown());
  EXPECT_EQ(row_text(5), std::string(10, '\0'));
  for (int16_t k = 0; k < 10; ++k) EXPECT_EQ(video_cell(5, k)[1], TEXT_ATTR);
  memory_display_clear();
  status_clear();  // already empty: nothing drawn
  EXPECT_EQ(memory_display_records(&records), 0);
}

TEST_F(StatusRow, NothingOnAScreenWithoutARowBelowTheInputRow) {
  open(10, 1);
  console.input_row = 0;
  status_show("abc", 0x0E);
  EXPECT_FALSE(status_shown());
  const memory_record* records;
  EXPECT_EQ(memory_display_records(&records), 0);
}

}  // namespace

// A console opened anew starts with an empty status row, and knows it: what an earlier
// console showed there is forgotten, so that a notice can be shown again (found by
// receive_fuzz, whose inputs each open a console).
TEST(StatusRowAnew, AConsoleOpenedAgainForgetsTheRow) {
  memory_display_use(20, 6, true);
  ASSERT_EQ(screen_open(), 0);
  status_show("-- 5 new --", BAR_ATTR);
  ASSERT_TRUE(status_shown());
  testing::internal::CaptureStdout();
  screen_close();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(screen_open(), 0);
  EXPECT_FALSE(status_shown());
  EXPECT_STREQ(status_text(), "");
  EXPECT_EQ(video_cell(5, 0)[0], 0);
  testing::internal::CaptureStdout();
  screen_close();
  testing::internal::GetCapturedStdout();
}
