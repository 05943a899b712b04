// The server's connection buffers and room in-process, without sockets, on a clock the test
// moves: the room reads nobody while a queue is over its half mark, drops only a connection
// that stays so for the stall time, counts the wait for BEGIN only while it reads, and keeps
// room in a queue for what can still come once it is held.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/server.h"

namespace {

class ServerRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_reset();
    conn_set_time(0);
  }
  void TearDown() override { conn_reset(); }

  static int connect() {
    const char* refusal = nullptr;
    return conn_admit(&refusal);
  }
  // Bytes from client `id`, as one read in a round of its own.
  static void feed(int id, const std::string& bytes) {
    size_t room;
    char* at = conn_input_space(id, &room);
    ASSERT_LE(bytes.size(), room);
    std::memcpy(at, bytes.data(), bytes.size());
    conn_received(id, bytes.size());
    conn_end_round();
  }
  static int join(const std::string& nick) {
    int id = connect();
    feed(id, "BEGIN\n" + nick + "\n\n");
    return id;
  }
  static size_t queued(int id) {
    conn_part parts[2];
    return conn_output(id, parts);
  }
  // What client `id` reads: at most `most` bytes of its queue.
  static std::string drain(int id, size_t most = SERVER_QUEUE_MAX) {
    conn_part parts[2];
    size_t n = conn_output(id, parts);
    std::string got = std::string(parts[0].bytes, parts[0].len) + std::string(parts[1].bytes, parts[1].len);
    got.resize(n < most ? n : most);
    conn_sent(id, got.size());
    conn_end_round();
    return got;
  }
  static void at(int64_t ms) {
    conn_set_time(ms);
    conn_expire();
  }
  static void reap() {
    for (int id = 0; id < SERVER_CONNECTION_MAX; ++id)
      if (conn_doomed(id)) conn_drop(id);
    conn_end_round();
  }
  static std::string say(int n) { return "SAY\n" + std::to_string(n) + "\n\n"; }
};

TEST_F(ServerRoom, HeldRoomTakesNoFramesUntilTheReaderDrains) {
  int talker = join("talker");
  int reader = join("reader");
  drain(talker);
  drain(reader);
  int n = 0;
  while (!conn_room_held()) feed(talker, say(n++));
  EXPECT_GT(queued(reader), SERVER_QUEUE_HIGH);
  EXPECT_FALSE(conn_wants_input(talker));
  size_t before = queued(reader);
  feed(talker, say(n) + say(n + 1));  // already received: kept, not handed on
  EXPECT_EQ(queued(reader), before);

  std::string got = drain(reader) + drain(talker);
  EXPECT_FALSE(conn_room_held());
  EXPECT_TRUE(conn_has_backlog());  // the loop does not wait for anything to arrive
  conn_take(talker);
  EXPECT_FALSE(conn_has_backlog());
  got = drain(reader);
  EXPECT_EQ(got, "SAY\ntalker\n" + std::to_string(n) + "\n\nSAY\ntalker\n" + std::to_string(n + 1) + "\n\n");
  EXPECT_TRUE(conn_wants_input(talker));
}

TEST_F(ServerRoom, OnlyAQueueHeldForTheStallTimeIsDropped) {
  int talker = join("talker");
  int stalled = join("stalled");
  drain(talker);
  at(1000);
  while (!conn_room_held()) feed(talker, say(0));
  drain(talker);
  EXPECT_EQ(conn_next_deadline(), 1000 + SERVER_STALL_MS);
  at(1000 + SERVER_STALL_MS - 1);
  EXPECT_FALSE(conn_doomed(stalled));
  at(1000 + SERVER_STALL_MS);
  EXPECT_TRUE(conn_doomed(stalled));
  EXPECT_FALSE(conn_doomed(talker));
  reap();
  EXPECT_FALSE(conn_room_held());
  EXPECT_EQ(drain(talker), "LOGOFF\nstalled\n\n");
}

TEST_F(ServerRoom, TheWaitForBeginRunsOnlyWhileTheRoomReads) {
  int talker = join("talker");
  int stalled = join("stalled");
  int waiting = connect();
  drain(talker);
  at(2000);
  while (!conn_room_held()) feed(talker, say(0));
  drain(talker);
  at(SERVER_BEGIN_MS + 1000);  // held the whole time: the wait has not run on
  EXPECT_FALSE(conn_doomed(waiting));
  drain(stalled);  // the room reads again after 9 s held
  at(SERVER_BEGIN_MS + 1000);
  EXPECT_EQ(conn_next_deadline(), SERVER_BEGIN_MS + 9000);
  at(SERVER_BEGIN_MS + 8999);
  EXPECT_FALSE(conn_doomed(waiting));
  at(SERVER_BEGIN_MS + 9000);
  EXPECT_TRUE(conn_doomed(waiting));
  EXPECT_FALSE(conn_doomed(stalled));
}

// The worst that can reach a queue over its half mark: the whole member list of long names,
// then every other member leaving. It fits; the member is not dropped.
TEST_F(ServerRoom, AQueueOverItsHalfMarkHoldsWhatCanStillCome) {
  std::string name(SERVER_NAME_MAX, 'n');
  int asker = join(name + "0");
  for (int i = 1; i < SERVER_MEMBER_MAX; ++i) {
    name[0] = static_cast<char>('A' + i % 26);
    name[1] = static_cast<char>('A' + i / 26);
    join(name);
  }
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id)
    if (conn_open(id)) drain(id);
  // Fill the asker to just under its half mark with its own answers.
  while (queued(asker) + 16 <= SERVER_QUEUE_HIGH) feed(asker, "MEMO\nm\n\n");
  ASSERT_FALSE(conn_room_held());
  feed(asker, "WHOALL\nx\n\n");
  EXPECT_TRUE(conn_room_held());
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id)
    if (conn_open(id) && id != asker) conn_lost(id);
  reap();
  EXPECT_FALSE(conn_doomed(asker));
  EXPECT_TRUE(conn_open(asker));
  EXPECT_EQ(room_members(), 1);
  EXPECT_GT(queued(asker), SERVER_QUEUE_HIGH + (SERVER_MEMBER_MAX - 1) * (SERVER_NAME_MAX + 9));
}

}  // namespace
