// Two varnel clients talking through the bundled varnel-server, as in the demo.
#include <gtest/gtest.h>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

// True only once the welcome text is on the screen, so a caller can type straight away; a failed
// start returns at once without the ten-second wait.
bool start_in_room(client_session& s, uint16_t port, const std::string& nick) {
  return s.start({"127.0.0.1", std::to_string(port), nick}) && s.screen.wait_for_text("ようこそ Varnel チャットへ", 10000);
}

TEST(Room, TwoClientsTalk) {
  e2e::server_process server;
  ASSERT_TRUE(server.start()) << server.first_line;
  client_session a, b;
  ASSERT_TRUE(start_in_room(a, server.port, "alice"));
  EXPECT_TRUE(a.screen.wait_for_text("*** メンバー一覧", 10000));  // the answer to WHOALL
  // Bob starts only after alice is in the room, because her screen has to show his logon.
  ASSERT_TRUE(start_in_room(b, server.port, "bob"));
  EXPECT_TRUE(a.screen.wait_for_text("*** bob さんが logon しました", 10000));

  ASSERT_TRUE(a.screen.send("こんにちは\r"));
  EXPECT_TRUE(b.screen.wait_for_text("[alice] こんにちは", 10000));
  EXPECT_TRUE(a.screen.wait_for_text("[alice] こんにちは", 10000));

  // Bob's rename is checked on alice's screen, but the memo's confirmation on his own.
  ASSERT_TRUE(b.screen.send("/name 謎の人\r"));
  EXPECT_TRUE(a.screen.wait_for_text("*** bob さんが名前を 謎の人 に変更しました", 10000));
  ASSERT_TRUE(b.screen.send("/memo note\r"));
  EXPECT_TRUE(b.screen.wait_for_text("*** memo saved", 10000));

  ASSERT_TRUE(a.screen.send("/quit\r"));
  // Waiting for the exit first means the output read below is complete.
  EXPECT_EQ(a.screen.wait_exit(20000), 0);
  EXPECT_EQ(a.err(), "");
  EXPECT_NE(a.out().find("disconnect...\n"), std::string::npos);
  EXPECT_TRUE(a.terminal_given_back());
  EXPECT_TRUE(b.screen.wait_for_text("*** alice さんが logoff しました", 10000));
  // One client leaving must not end the server while bob is still connected.
  EXPECT_TRUE(server.running());
}

}  // namespace
