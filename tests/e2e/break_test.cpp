// Ctrl-C on the real varnel binary while a send waits on a server that stopped reading and
// the key queue is full: the program still ends at once, the terminal given back.
#include <gtest/gtest.h>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

TEST(Break, CtrlCBehindAFullKeyQueueWhileASendWaits) {
  client_session s;
  // A socket delay far beyond the bound below: only the break can end the run in time.
  s.dir.write("WATTCP.CFG", "SOCKDELAY = 60\n");
  s.nickname = std::string(255, 'n');
  ASSERT_TRUE(s.connect());
  // The server never reads. Each BEGIN it sends is answered with a 264-byte WHOALL: far
  // more answers than the socket buffers hold (a few megabytes on loopback), so a send
  // soon waits. Meanwhile the user pastes lines with many Enters, more than the client can
  // take before that: the key queue is full while the send waits.
  std::string begins;
  for (int i = 0; i < 40000; ++i) begins += "BEGIN\n\n";
  ASSERT_TRUE(s.server.send(begins));
  std::string paste;
  for (int i = 0; i < 5000; ++i) paste += "ab\r\r";
  ASSERT_TRUE(s.screen.send(paste));
  size_t from = s.screen.raw_output().size();
  ASSERT_TRUE(s.screen.send("\x03"));
  EXPECT_EQ(s.screen.wait_exit(5000), 0);
  EXPECT_NE(s.screen.raw_output().find("Terminating program", from), std::string::npos);
  EXPECT_TRUE(s.terminal_given_back());
}

}  // namespace
