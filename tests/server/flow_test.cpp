// varnel-server under a flood, through the real process on 127.0.0.1: a sender is read only
// as fast as the readers take its frames, so readers lose nothing; only a member that does
// not read at all is dropped, once its queue has stayed full for the stall time.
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

// A member that never reads fills its queue, holds the room and is dropped after the stall
// time; the reader loses nothing and the talker goes on.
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
  int64_t start = clock_ms();
  bool done = run_until(all, [&] { return all[1]->says == says && all[0]->says == says; }, 30000);
  int64_t took = clock_ms() - start;
  EXPECT_TRUE(done);
  for (auto& m : all) {
    EXPECT_EQ(m->says, says) << m->name;
    EXPECT_EQ(m->fault, "");
    EXPECT_TRUE(m->saw("LOGOFF\nstalled\n\n")) << m->name;
    EXPECT_FALSE(m->link.eof) << m->name;
  }
  // It was held up for the stall time, not dropped at the first full queue.
  EXPECT_GE(took, 9000);
  EXPECT_TRUE(stalled.closed(10000));
  EXPECT_TRUE(server.running());
}

// Frames already read from a sender when the room stopped reading wait in the server; once
// the member holding the room reads again they go out, though nothing more arrives.
TEST(ServerFlow, HeldBackFramesGoOutWhenTheRoomReadsAgain) {
  e2e::server_process server;
  ASSERT_TRUE(server.start()) << server.first_line;
  e2e::tcp_client slow, talker;
  ASSERT_TRUE(slow.connect_to(server.port, 4096));
  ASSERT_TRUE(slow.send("BEGIN\nslow\n\n"));
  ASSERT_TRUE(talker.connect_to(server.port));
  ASSERT_TRUE(talker.send("BEGIN\ntalker\n\n"));
  ASSERT_EQ(talker.frame().rfind("BEGIN\n", 0), 0u);
  // Batches of one write each, until one is not answered: the slow member's queue filled
  // while the server was taking it, and the rest of it waits in the server.
  long said = 0;
  bool answered = true;
  for (int batch = 0; batch < 1000 && answered; ++batch) {
    std::string frames;
    for (int i = 0; i < 20; ++i) frames += "SAY\n" + crowd::say_text(said++, 500) + "\n\n";
    ASSERT_TRUE(talker.send(frames + "MEMO\nsync\n\n"));
    answered = false;
    while (!answered) {
      std::string f = talker.frame(2000);
      if (f.empty()) break;
      answered = f == "OK\nmemo saved\n\n";
    }
  }
  ASSERT_FALSE(answered);
  // Now the slow member reads everything; the talker sends nothing more.
  long last = -1;
  for (int64_t end = clock_ms() + 8000; last < said - 1 && clock_ms() < end;) {
    std::string f = slow.frame(static_cast<int>(end - clock_ms()));
    if (f.rfind("SAY\ntalker\n", 0) == 0) last = std::atol(f.c_str() + 11);
  }
  EXPECT_EQ(last, said - 1);
  bool synced = false;
  while (!synced) {
    std::string f = talker.frame();
    if (f.empty()) break;
    synced = f == "OK\nmemo saved\n\n";
  }
  EXPECT_TRUE(synced);
}

}  // namespace
