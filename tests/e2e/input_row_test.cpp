// The input row of the real varnel binary on a real terminal: a long line of double-byte
// characters scrolls sideways without ever showing half of one, and goes out unchanged.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

// 'a' and 45 日 (0x93 0xFA, a trail byte that is also a lead byte): a view starting on a
// trail would pair 0xFA with the next 0x93 and show 咩 all along the row.
TEST(InputRow, ADoubleByteLineScrollsWithoutSplittingACharacter) {
  client_session s;
  ASSERT_TRUE(s.connect());
  const int input_row = 23;
  std::string typed = "a";
  for (int i = 0; i < 45; ++i) typed += "日";
  ASSERT_TRUE(s.screen.send(typed));
  // Past the first step of the view the row starts on a character: 'a' and 7 bytes gone.
  std::string shown;
  for (int i = 0; i < 34; ++i) shown += "日";
  EXPECT_TRUE(s.screen.wait_for(
      [&](const pty_screen& p) { return e2e::rtrim(p.row_text(input_row)) == shown && p.cursor_col() == 68; }, 10000))
      << s.screen.row_text(input_row) << " cursor " << s.screen.cursor_col();
  EXPECT_EQ(s.screen.row_text(input_row).find("咩"), std::string::npos);
  // What is sent does not change.
  std::string sent = "SAY\na";
  for (int i = 0; i < 45; ++i) sent += "\x93\xFA";
  EXPECT_EQ(s.type("\r"), sent + "\n\n");
}

}  // namespace
