// The server's connection buffers and room in-process, without sockets, on a clock the test
// moves: a round takes a fair share of each sender's frames; while a member that reads is
// over its mark the others go on within their allowances and a flood waits; a member that
// has taken nothing for a second holds nothing and is dropped when its queue overflows or
// after the stall time; and a queue over its mark keeps room for what can still come.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "server/server.h"

namespace {

class ServerRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_set_time(0);
    serve_reset();
  }
  void TearDown() override { serve_reset(); }

  static int connect() {
    const char* refusal = nullptr;
    return serve_admit(&refusal);
  }
  // Bytes from client `id`, read into its buffer and handed on in a round of their own.
  static void feed(int id, const std::string& bytes) {
    size_t room;
    char* at = conn_input_space(id, &room);
    ASSERT_LE(bytes.size(), room);
    std::memcpy(at, bytes.data(), bytes.size());
    conn_received(id, bytes.size());
    serve_take(id);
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
      if (conn_doomed(id)) serve_drop(id);
    conn_end_round();
  }
  static std::string say(int n, size_t size = 0) { return "SAY\n" + std::to_string(n) + std::string(size, '.') + "\n\n"; }
  // The numbers of the SAY frames in `bytes`, in order, as "0 1 2 ".
  static std::string numbers(const std::string& bytes) {
    std::string out;
    for (size_t at = 0; (at = bytes.find("SAY\n", at)) != std::string::npos; at += 4) {
      size_t line = bytes.find('\n', at + 4) + 1;
      out += std::to_string(std::atoi(bytes.c_str() + line)) + " ";
    }
    return out;
  }
  // Floods from `talker` (draining it) until the room is held by a reader.
  static int flood_until_held(int talker) {
    int n = 0;
    while (!conn_room_held() && n < 10000) {
      feed(talker, say(n++, 500));
      drain(talker);
    }
    EXPECT_TRUE(conn_room_held());
    return n;
  }
};

// In one round each sender hands on frames up to its share, at least one: a flood does not
// push a single frame of another sender behind more than a share of it.
TEST_F(ServerRoom, ARoundTakesAFairShareOfEachSender) {
  int flooder = join("flooder");
  int talker = join("talker");
  int reader = join("reader");
  for (int id : {flooder, talker, reader}) drain(id);
  std::string flood;
  for (int n = 0; n < 200; ++n) flood += say(n, 100);
  size_t room;
  char* in = conn_input_space(flooder, &room);
  std::memcpy(in, flood.data(), flood.size());
  conn_received(flooder, flood.size());
  in = conn_input_space(talker, &room);
  std::memcpy(in, "SAY\n1000\n\n", 10);
  conn_received(talker, 10);
  serve_take(flooder);
  serve_take(talker);
  std::string first = drain(reader);
  // The flood's frames until they reach the share (the last may pass it), then the
  // talker's one.
  int share = 0;
  std::string expected;
  for (size_t used = 0; used < SERVER_ROUND_SHARE; used += say(share++, 100).size()) expected += std::to_string(share) + " ";
  ASSERT_LT(share, 200);
  EXPECT_EQ(numbers(first), expected + "1000 ");
  int64_t soon = -1;
  EXPECT_TRUE(conn_has_backlog(&soon));  // the rest goes in the next rounds, without new bytes
  EXPECT_EQ(soon, 0);
  std::string rest;
  for (int round = 0; round < 200 && conn_backlogged(flooder); ++round) {
    serve_take(flooder);
    rest += drain(reader);
  }
  expected.clear();
  for (int n = share; n < 200; ++n) expected += std::to_string(n) + " ";
  EXPECT_EQ(numbers(rest), expected);
}

// While a reader is over its mark, a flood goes in only within the sender's allowance and
// the rest waits; another member's line still goes at once; once the reader has drained,
// what waited goes in order, though nothing more arrives.
TEST_F(ServerRoom, HeldRoomTakesAFloodOnlyWithinItsAllowance) {
  int talker = join("talker");
  int other = join("other");
  int reader = join("reader");
  for (int id : {talker, other, reader}) drain(id);
  int n = flood_until_held(talker);
  drain(other);
  EXPECT_TRUE(conn_holds_room(reader));
  EXPECT_FALSE(conn_holds_room(other));
  std::string flood;
  for (int k = n; k < n + 20; ++k) flood += say(k, 500);
  feed(talker, flood);
  std::string got_other = drain(other);
  // The allowance (2 KiB of frames for the members) lets a few in, not the flood.
  int taken = static_cast<int>(std::count(got_other.begin(), got_other.end(), '\n') / 4);
  EXPECT_GE(taken, 1);
  EXPECT_LE(taken, static_cast<int>(SERVER_HELD_ALLOWANCE / 500) + 1);
  int64_t soon = -1;
  EXPECT_TRUE(conn_has_backlog(&soon));
  EXPECT_GT(soon, 0);  // looked at again when the allowance grows, not in a spin
  feed(other, "SAY\nhello\n\n");
  EXPECT_EQ(drain(other), "SAY\nother\nhello\n\n");

  std::string for_reader = drain(reader);
  EXPECT_FALSE(conn_room_held());
  std::string after;
  for (int round = 0; round < 50 && conn_backlogged(talker); ++round) {
    serve_take(talker);
    after += drain(other);
  }
  std::string all = got_other + after;
  std::string expected;
  for (int k = n; k < n + 20; ++k) expected += std::to_string(k) + " ";
  EXPECT_EQ(numbers(all), expected);
  EXPECT_EQ(numbers(for_reader + drain(reader)).substr(0, 2), "0 ");  // the reader lost nothing
}

// A member over its mark that has taken nothing for SERVER_DEAF_MS no longer holds the
// room; it is dropped once it has been over the mark for the stall time.
TEST_F(ServerRoom, AMemberThatTakesNothingHoldsTheRoomOnlyForASecond) {
  int talker = join("talker");
  int stalled = join("stalled");
  drain(talker);
  at(1000);
  drain(stalled);  // it took something at 1000, then nothing more
  flood_until_held(talker);
  EXPECT_TRUE(conn_holds_room(stalled));
  EXPECT_EQ(conn_next_deadline(), 1000 + SERVER_DEAF_MS);
  at(1000 + SERVER_DEAF_MS - 1);
  EXPECT_TRUE(conn_room_held());
  at(1000 + SERVER_DEAF_MS);
  EXPECT_FALSE(conn_room_held());
  EXPECT_FALSE(conn_doomed(stalled));
  // The talker's frames go in at once again.
  size_t before = queued(stalled);
  feed(talker, say(7, 500) + say(8, 500));
  EXPECT_GT(queued(stalled), before + 1000);
  EXPECT_EQ(numbers(drain(talker)), "7 8 ");
  EXPECT_EQ(conn_next_deadline(), 1000 + SERVER_STALL_MS);
  at(1000 + SERVER_STALL_MS - 1);
  EXPECT_FALSE(conn_doomed(stalled));
  at(1000 + SERVER_STALL_MS);
  EXPECT_TRUE(conn_doomed(stalled));
  EXPECT_FALSE(conn_doomed(talker));
  reap();
  EXPECT_EQ(drain(talker), "LOGOFF\nstalled\n\n");
}

// A member that takes nothing is dropped as soon as its queue would overflow; the talker is
// never held back by it for more than a second.
TEST_F(ServerRoom, AQueueThatOverflowsIsDroppedAtOnce) {
  int talker = join("talker");
  int stalled = join("stalled");
  drain(talker);
  flood_until_held(talker);
  at(SERVER_DEAF_MS);
  int n = 0;
  while (!conn_doomed(stalled) && n < 10000) {
    feed(talker, say(n++, 900));
    drain(talker);
  }
  EXPECT_TRUE(conn_doomed(stalled));
  EXPECT_LT(n, static_cast<int>(SERVER_QUEUE_MAX / 900) + 2);
  reap();
  EXPECT_EQ(drain(talker), "LOGOFF\nstalled\n\n");
}

// The wait for BEGIN runs whatever the room does, and a newcomer joins while it is held.
TEST_F(ServerRoom, ANewcomerJoinsWhileTheRoomIsHeld) {
  int talker = join("talker");
  int reader = join("reader");
  int waiting = connect();
  int late = connect();
  drain(talker);
  at(2000);
  drain(reader);
  flood_until_held(talker);
  feed(waiting, "BEGIN\nnew\n\n");
  EXPECT_TRUE(room_is_member(waiting));
  EXPECT_EQ(drain(waiting).rfind("BEGIN\n", 0), 0u);
  EXPECT_NE(drain(talker).find("LOGON\nnew\n\n"), std::string::npos);
  at(SERVER_BEGIN_MS - 1);
  EXPECT_FALSE(conn_doomed(late));
  at(SERVER_BEGIN_MS);
  EXPECT_TRUE(conn_doomed(late));
  EXPECT_FALSE(conn_doomed(waiting));
  EXPECT_FALSE(conn_doomed(reader));
}

// When SERVER_PENDING_MAX connections have not joined, the oldest that waits for BEGIN is
// the one to put out (members never are); below the limit nobody is.
TEST_F(ServerRoom, TheOldestWaitingConnectionMakesRoom) {
  int member = join("member");
  EXPECT_EQ(conn_evictable(), -1);
  int oldest = -1;
  for (int i = 0; i < SERVER_PENDING_MAX; ++i) {
    at(100 + i);
    int id = connect();
    if (i == 0) oldest = id;
    if (i < SERVER_PENDING_MAX - 1) {
      EXPECT_EQ(conn_evictable(), -1) << i;
    }
  }
  EXPECT_EQ(conn_evictable(), oldest);
  EXPECT_NE(conn_evictable(), member);
  EXPECT_EQ(conn_deadline(oldest), 100 + SERVER_BEGIN_MS);
  serve_drop(oldest);
  EXPECT_EQ(conn_evictable(), -1);
  EXPECT_GE(connect(), 0);
}

// The worst that can reach a queue over its mark: the whole member list of long names,
// then every other member leaving. It fits; the member is not dropped.
TEST_F(ServerRoom, AQueueOverItsMarkHoldsWhatCanStillCome) {
  std::string name(SERVER_NAME_MAX, 'n');
  int asker = join(name + "0");
  for (int i = 1; i < SERVER_MEMBER_MAX; ++i) {
    name[0] = static_cast<char>('A' + i % 26);
    name[1] = static_cast<char>('A' + i / 26);
    join(name);
  }
  for (int id = 0; id < SERVER_CONNECTION_MAX; ++id)
    if (conn_open(id)) drain(id);
  // Fill the asker to just under its mark with its own answers.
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
