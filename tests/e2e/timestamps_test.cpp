// The `timestamps` setting through the real binary: every text the history receives begins
// with the local time (the time zone the user's environment names), the stamp is part of the
// text (it wraps and scrolls with it, and a double-byte character it pushes past the row's
// end begins the next row), and the log keeps its own stamps, without it.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

// "HH:MM " in the zone of TZ=XYZ-9, nine hours east of UTC, at `t`.
std::string stamp_east_nine(time_t t) {
  t += 9 * 3600;
  struct tm utc;
  gmtime_r(&t, &utc);
  char out[16];
  std::strftime(out, sizeof out, "%H:%M ", &utc);
  return out;
}

// A row that is `text` after the stamp of a time between `from` and `to`.
bool stamped_row(const std::string& row, const std::string& text, time_t from, time_t to) {
  for (time_t t : {from, to}) {
    if (row == stamp_east_nine(t) + text) return true;
  }
  return false;
}

std::string kanji(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "日";
  return out;
}

TEST(Timestamps, EveryTextBeginsWithTheLocalTimeAndWrapsWithIt) {
  client_session s;
  s.use_settings("timestamps = on\n");
  const std::string log = s.dir.file("chat.log");
  ASSERT_TRUE(s.start({"127.0.0.1", std::to_string(s.server.port()), s.nickname},
                      {"TZ=XYZ-9", "VARNEL_LOG=" + log}));
  ASSERT_TRUE(s.server.accept(10000));
  ASSERT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\nalice\n\n");
  ASSERT_TRUE(s.screen.wait_for_text(e2e::title_text, 10000));

  const time_t from = time(nullptr);
  // One row; 6 + 6 + 70 = 82 bytes over two rows; "[bob] a" and 40 日 after the stamp: 33
  // fill 79 columns, the 34th would cross the row's end.
  std::string long_text(70, 'x');
  std::string japanese = "a";
  for (int i = 0; i < 40; ++i) japanese += "\x93\xFA";
  ASSERT_TRUE(s.server.send("SAY\nbob\nhi\n\nSAY\nbob\n" + long_text + "\n\nSAY\nbob\n" + japanese + "\n\n"));
  ASSERT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(5)) == kanji(7); }, 10000))
      << s.screen.screen_text();
  // The help lines are texts the history receives too.
  ASSERT_EQ(s.screen.send("/help\r"), true);
  ASSERT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(10)).size() > 6; }, 10000))
      << s.screen.screen_text();
  const time_t to = time(nullptr);
  const std::vector<std::string> rows = s.history(10);
  EXPECT_TRUE(stamped_row(rows[0], "[bob] hi", from, to)) << rows[0];
  EXPECT_TRUE(stamped_row(rows[1], "[bob] " + std::string(68, 'x'), from, to)) << rows[1];
  EXPECT_EQ(rows[2], "xx");
  EXPECT_TRUE(stamped_row(rows[3], "[bob] a" + kanji(33), from, to)) << rows[3];
  EXPECT_EQ(rows[4], kanji(7));
  EXPECT_TRUE(stamped_row(rows[5], "*** ヘルプ", from, to)) << rows[5];
  EXPECT_TRUE(stamped_row(rows[9], "/QUIT", from, to)) << rows[9];

  ASSERT_TRUE(s.server.send("END\n\n"));
  EXPECT_TRUE(s.server.expect_closed(10000));
  s.server.close();
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  // The log: its own date and time before each text, the text without the history's stamp.
  std::vector<std::string> bodies;
  std::istringstream in(s.dir.read("chat.log"));
  for (std::string line; std::getline(in, line);) bodies.push_back(line.size() > 20 ? line.substr(20) : line);
  ASSERT_GE(bodies.size(), 5u);
  EXPECT_EQ(bodies[1], "[bob] hi");
  EXPECT_EQ(bodies[2], "[bob] " + long_text);
  EXPECT_EQ(bodies[4], "*** ヘルプ");
  EXPECT_EQ(s.err(), "");
}

}  // namespace
