// varnel-server under a flood, through the real process on 127.0.0.1: a sender is read only
// as fast as the readers take its frames, so readers lose nothing; only a member that does
// not read at all is dropped, once its queue overflows.
#include <gtest/gtest.h>

#include "tests/server/crowd.h"

namespace {

using crowd::member;
using crowd::run_until;

// Members named in order; each joined before the next comes.
crowd::members join_all(uint16_t port, const std::vector<std::string>& names, int receive_buffer) {
  crowd::members all;
  for (const std::string& n : names) {
    auto m = std::make_unique<member>();
    m->name = n;
    if (!m->joined(port, receive_buffer)) return {};
    all.push_back(std::move(m));
  }
  return all;
}

// Slow readers (a small receive buffer, 1 KiB a turn) and a flooder that reads its echoes:
// every reader gets every SAY in order and nobody is dropped.
TEST(ServerFlow, FlooderIsHeldToTheReadersPace) {
  e2e::server_process server;
  ASSERT_TRUE(server.start()) << server.first_line;
  crowd::members all = join_all(server.port, {"flooder", "r1", "r2", "r3", "r4"}, 4096);
  ASSERT_EQ(all.size(), 5u);
  const long says = 20000;
  all[0]->queue_says(0, says, 40);
  for (size_t i = 1; i < all.size(); ++i) all[i]->read_limit = 1024;
  bool all_read = run_until(all, [&] {
    for (auto& m : all)
      if (m->says < says) return false;
    return true;
  });
  for (auto& m : all) {
    EXPECT_EQ(m->says, says) << m->name;
    EXPECT_EQ(m->fault, "");
    EXPECT_FALSE(m->link.eof) << m->name << " was dropped";
    for (const std::string& f : m->others) EXPECT_EQ(f.rfind("LOGOFF\n", 0), std::string::npos) << m->name << ": " << f;
  }
  EXPECT_TRUE(all_read);
  EXPECT_TRUE(server.running());
}

// A member that never reads fills its queue and is dropped; the reader loses nothing and
// the talker goes on.
TEST(ServerFlow, MemberThatNeverReadsIsDropped) {
  e2e::server_process server;
  ASSERT_TRUE(server.start()) << server.first_line;
  e2e::tcp_client stalled;
  ASSERT_TRUE(stalled.connect_to(server.port, 4096));
  ASSERT_TRUE(stalled.send("BEGIN\nstalled\n\n"));
  crowd::members all = join_all(server.port, {"talker", "reader"}, 0);
  ASSERT_EQ(all.size(), 2u);
  // Far more than the kernel's buffers (a megabyte) and the stalled member's queue hold.
  const long says = 6000;
  all[0]->queue_says(0, says, 500);
  bool done = run_until(all, [&] { return all[1]->says == says && all[0]->says == says; }, 30000);
  EXPECT_TRUE(done);
  for (auto& m : all) {
    EXPECT_EQ(m->says, says) << m->name;
    EXPECT_EQ(m->fault, "");
    EXPECT_TRUE(m->saw("LOGOFF\nstalled\n\n")) << m->name;
    EXPECT_FALSE(m->link.eof) << m->name;
  }
  EXPECT_TRUE(stalled.closed(10000));
  EXPECT_TRUE(server.running());
}

// Frames already read from a sender beyond its share of a round wait in the server and go
// out in the next rounds, though nothing more arrives: a burst of more frames than many
// rounds take (and than the server reads at once) reaches a slow reader whole and in order.
TEST(ServerFlow, HeldBackFramesGoOutWithoutNewBytes) {
  e2e::server_process server;
  ASSERT_TRUE(server.start()) << server.first_line;
  crowd::members all = join_all(server.port, {"talker", "slow"}, 4096);
  ASSERT_EQ(all.size(), 2u);
  const long says = 3000;
  all[0]->queue_says(0, says, 100);
  all[0]->outgoing += "MEMO\nsync\n\n";
  all[1]->read_limit = 1024;
  bool done = run_until(all, [&] { return all[1]->says == says && all[0]->saw("OK\nmemo saved\n\n"); });
  EXPECT_TRUE(done);
  for (auto& m : all) {
    EXPECT_EQ(m->says, says) << m->name;
    EXPECT_EQ(m->fault, "");
  }
}

}  // namespace
