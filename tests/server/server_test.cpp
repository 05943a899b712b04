// varnel-server as a process on 127.0.0.1: the room's answers byte for byte, its bounds
// (frame size, send queue, member limit) and its survival of hostile clients.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include <netinet/tcp.h>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::server_process;
using e2e::tcp_client;

// ようこそ Varnel チャットへ / "/HELP でコマンド一覧", code page 932.
const std::string WELCOME_FRAME =
    "BEGIN\n\x82\xE6\x82\xA4\x82\xB1\x82\xBB Varnel \x83\x60\x83\x83\x83\x62\x83\x67\x82\xD6\n"
    "/HELP \x82\xC5\x83\x52\x83\x7D\x83\x93\x83\x68\x88\xEA\x97\x97\n\n";

class Server : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()) << server.first_line; }
  // A client that has joined as `nick` (its welcome read).
  void join(tcp_client& c, const std::string& nick) {
    ASSERT_TRUE(c.connect_to(server.port));
    ASSERT_TRUE(c.send("BEGIN\n" + nick + "\n\n"));
    ASSERT_EQ(c.frame(), WELCOME_FRAME);
  }
  // True when `answer` arrives among the next frames (others may come first).
  bool answered(tcp_client& c, const std::string& answer) {
    for (int i = 0; i < 10000; ++i) {
      std::string f = c.frame();
      if (f.empty()) return false;
      if (f == answer) return true;
    }
    return false;
  }
  // True when the room still answers `c`.
  bool still_served(tcp_client& c) { return c.send("MEMO\nping\n\n") && answered(c, "OK\nmemo saved\n\n"); }
  server_process server;
};

TEST_F(Server, JoinListTalkRenameLeave) {
  tcp_client a, b;
  join(a, "alice");
  join(b, "\x93\xE4");  // 謎, passed on byte for byte
  EXPECT_EQ(a.frame(), "LOGON\n\x93\xE4\n\n");

  ASSERT_TRUE(b.send("WHOALL\n\x93\xE4\n\n"));
  EXPECT_EQ(b.frame(), "WHO\nalice\n\x93\xE4\n\n");

  ASSERT_TRUE(a.send("SAY\n\x95\x5C %s%n\n\n"));  // 表: trail byte 0x5C is not a backslash
  EXPECT_EQ(a.frame(), "SAY\nalice\n\x95\x5C %s%n\n\n");
  EXPECT_EQ(b.frame(), "SAY\nalice\n\x95\x5C %s%n\n\n");

  ASSERT_TRUE(b.send("NAME\n bob\n\n"));  // blanks are part of the name
  EXPECT_EQ(a.frame(), "NAME\n\x93\xE4\n bob\n\n");
  EXPECT_EQ(b.frame(), "NAME\n\x93\xE4\n bob\n\n");
  ASSERT_TRUE(a.send("WHOALL\nalice\n\n"));
  EXPECT_EQ(a.frame(), "WHO\nalice\n bob\n\n");

  ASSERT_TRUE(a.send("END\nalice\n\n"));
  EXPECT_EQ(a.frame(), "END\n\n");
  EXPECT_TRUE(a.closed());
  EXPECT_EQ(b.frame(), "LOGOFF\nalice\n\n");

  b.close_now();  // gone without END: nobody is left to tell, and the room goes on
  tcp_client c;
  join(c, "carol");
  // The server may take carol in before it sees bob's close: ask until the list settles.
  std::string list;
  for (int i = 0; i < 200 && list != "WHO\ncarol\n\n"; ++i) {
    ASSERT_TRUE(c.send("WHOALL\ncarol\n\n"));
    list = c.frame();
  }
  EXPECT_EQ(list, "WHO\ncarol\n\n");
}

// One nickname, one member, byte for byte: BEGIN with a held name joins under the first
// free form name_2, name_3, ... (cut between characters to stay within 255 bytes), told to
// the newcomer as a NAME frame and to the others by its LOGON; NAME to a held name is
// refused and the old name kept.
TEST_F(Server, NicknamesAreUnique) {
  std::string long_name;
  for (int i = 0; i < 127; ++i) long_name += "\x93\xE4";  // 謎 x 127
  long_name += "a";                                        // 255 bytes
  struct join_case {
    std::string asked;
    std::string given;
  };
  const join_case joins[] = {
      {"alice", "alice"},
      {"alice", "alice_2"},
      {"alice", "alice_3"},
      {"Alice", "Alice"},  // another name: bytes differ
      {"alice_2", "alice_2_2"},
      {long_name, long_name},
      {long_name, long_name.substr(0, 252) + "_2"},  // 253 bytes would split a character
  };
  std::vector<tcp_client> members(std::size(joins));
  tcp_client watcher;
  join(watcher, "watcher");
  for (size_t i = 0; i < std::size(joins); ++i) {
    join(members[i], joins[i].asked);
    if (joins[i].given != joins[i].asked) {
      EXPECT_EQ(members[i].frame(), "NAME\n" + joins[i].asked + "\n" + joins[i].given + "\n\n") << i;
    }
    EXPECT_EQ(watcher.frame(), "LOGON\n" + joins[i].given + "\n\n") << i;
  }
  ASSERT_TRUE(still_served(members[0]));  // past the LOGON frames of those who came after
  // NAME: to a name another member holds (refused, nothing told), to its own, to a free one.
  ASSERT_TRUE(members[0].send("NAME\nalice_3\n\n"));
  EXPECT_EQ(members[0].frame(), "ERROR\nthat nickname is in use\n\n");
  ASSERT_TRUE(members[0].send("NAME\nalice\n\n"));
  EXPECT_EQ(watcher.frame(), "NAME\nalice\nalice\n\n");
  ASSERT_TRUE(members[1].send("NAME\nbob\n\n"));
  EXPECT_EQ(watcher.frame(), "NAME\nalice_2\nbob\n\n");
  ASSERT_TRUE(members[4].send("NAME\nalice_2\n\n"));  // free again
  EXPECT_EQ(watcher.frame(), "NAME\nalice_2_2\nalice_2\n\n");
  ASSERT_TRUE(watcher.send("WHOALL\nwatcher\n\n"));
  EXPECT_EQ(watcher.frame(), "WHO\nwatcher\nalice\nbob\nalice_3\nAlice\nalice_2\n" + long_name + "\n" +
                                 long_name.substr(0, 252) + "_2\n\n");
  // A name is free again once its member has gone.
  ASSERT_TRUE(members[2].send("END\nx\n\n"));
  EXPECT_EQ(watcher.frame(), "LOGOFF\nalice_3\n\n");
  tcp_client again;
  join(again, "alice_3");
  EXPECT_EQ(watcher.frame(), "LOGON\nalice_3\n\n");
}

// What the varnel client sends for empty arguments: the frame ends early and a stray LF
// follows. The stray LF must not spoil the next frame.
TEST_F(Server, EmptyArgumentsAndStrayLineFeeds) {
  tcp_client a;
  ASSERT_TRUE(a.connect_to(server.port));
  ASSERT_TRUE(a.send("BEGIN\n\n\n"));  // no nickname: the room names it
  EXPECT_EQ(a.frame(), WELCOME_FRAME);
  ASSERT_TRUE(a.send("SAY\n\n\nSAY\nhi\n\n"));  // Enter on an empty line, then a line
  EXPECT_EQ(a.frame(), "SAY\nguest1\nhi\n\n");
  ASSERT_TRUE(a.send("MEMO\n\n\n"));
  EXPECT_EQ(a.frame(), "OK\nmemo saved\n\n");
  ASSERT_TRUE(a.send("NAME\n\n\n"));
  EXPECT_EQ(a.frame(), "ERROR\nNAME needs a new name\n\n");
  ASSERT_TRUE(a.send("\n\n\n\nWHOALL\nx\n\n"));
  EXPECT_EQ(a.frame(), "WHO\nguest1\n\n");
}

TEST_F(Server, Refusals) {
  struct refusal {
    std::string sent;
    std::string answer;
  };
  const refusal before_begin[] = {
      {"SAY\nhi\n\n", "ERROR\nsend BEGIN first\n\n"},
      {"WHOALL\nx\n\n", "ERROR\nsend BEGIN first\n\n"},
      {"say\nhi\n\n", "ERROR\nunknown command\n\n"},  // words are case-sensitive
      {"SAY\r\nhi\r\n\n", "ERROR\nunknown command\n\n"},
      {"\x1b[2J\n\n", "ERROR\nunknown command\n\n"},
  };
  tcp_client a;
  ASSERT_TRUE(a.connect_to(server.port));
  for (const refusal& r : before_begin) {
    ASSERT_TRUE(a.send(r.sent));
    EXPECT_EQ(a.frame(), r.answer) << r.sent;
  }
  ASSERT_TRUE(a.send("BEGIN\nalice\n\n"));
  EXPECT_EQ(a.frame(), WELCOME_FRAME);
  ASSERT_TRUE(a.send("BEGIN\nagain\n\n"));
  EXPECT_EQ(a.frame(), "ERROR\nalready joined\n\n");
}

// Frames go out at most 1024 bytes long, cut between characters, so that a client with a
// 1024-byte buffer can hold every one; a long member list takes several WHO frames.
TEST_F(Server, FramesFitTheClientsBuffer) {
  std::string long_nick;
  while (long_nick.size() < 254) long_nick += "\x93\xE4";  // 254 bytes
  tcp_client a;
  join(a, long_nick);
  std::string text;
  while (text.size() < 1010) text += "\x88\xA0";  // 亜; the frame "SAY\n" + text + "\n\n" is 1016
  ASSERT_TRUE(a.send("SAY\n" + text + "\n\n"));
  std::string f = a.frame();
  // "SAY\n" + 254 + "\n" + text + "\n\n" reaches 1024 after 763 bytes of text: a split
  // character, so 762 are sent.
  EXPECT_EQ(f, "SAY\n" + long_nick + "\n" + text.substr(0, 762) + "\n\n");
  EXPECT_EQ(f.size(), 1023u);

  std::vector<tcp_client> others(9);
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) {
    names.push_back(std::string(200, static_cast<char>('a' + i)));
    join(others[i], names.back());
  }
  ASSERT_TRUE(a.send("WHOALL\nx\n\n"));
  std::string listed;
  int frames = 0;
  while (listed.find(names.back() + "\n") == std::string::npos) {
    std::string w = a.frame();
    ASSERT_FALSE(w.empty());
    if (w.rfind("LOGON\n", 0) == 0) continue;
    ASSERT_EQ(w.rfind("WHO\n", 0), 0u) << w.substr(0, 40);
    ASSERT_LE(w.size(), 1024u);
    listed += w.substr(3);
    ++frames;
  }
  EXPECT_GE(frames, 2);
  EXPECT_NE(listed.find(long_nick + "\n"), std::string::npos);
  for (const std::string& n : names) EXPECT_NE(listed.find(n + "\n"), std::string::npos);

  // A frame of 1024 bytes is taken; one that runs past 1024 bytes drops its sender.
  ASSERT_TRUE(others[0].send("MEMO\n" + std::string(1017, 'm') + "\n\n"));
  EXPECT_TRUE(answered(others[0], "OK\nmemo saved\n\n"));
  ASSERT_TRUE(others[1].send(std::string(1025, 'x')));
  EXPECT_TRUE(others[1].closed());
  EXPECT_TRUE(still_served(others[2]));
}

// A byte at a time, splitting characters and the LF LF across reads.
TEST_F(Server, DripFeed) {
  tcp_client a;
  ASSERT_TRUE(a.connect_to(server.port));
  std::string frames = "BEGIN\n\x93\xE4\n\nSAY\n\x83\x5C\n\n";  // ソ: trail byte 0x5C
  int on = 1;
  setsockopt(a.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a segment per byte
  for (char c : frames) ASSERT_TRUE(a.send(std::string(1, c)));
  EXPECT_EQ(a.frame(), WELCOME_FRAME);
  EXPECT_EQ(a.frame(), "SAY\n\x93\xE4\n\x83\x5C\n\n");
}

// A member that stops reading is dropped once its queue has stayed full for the stall
// time; the others are still served and told it left.
TEST_F(Server, StalledReaderIsDropped) {
  tcp_client stalled, talker;
  ASSERT_TRUE(stalled.connect_to(server.port, 4096));
  ASSERT_TRUE(stalled.send("BEGIN\nstalled\n\n"));
  join(talker, "talker");
  std::string batch;
  for (int i = 0; i < 20; ++i) batch += "SAY\n" + std::string(900, 's') + "\n\n";
  batch += "MEMO\nsync\n\n";  // its answer comes after the batch's echoes
  bool dropped = false;
  for (int round = 0; round < 5000 && !dropped; ++round) {
    ASSERT_TRUE(talker.send(batch));
    for (;;) {
      std::string f = talker.frame(30000);  // the room waits for the stalled member a while
      ASSERT_FALSE(f.empty());
      if (f == "LOGOFF\nstalled\n\n") dropped = true;
      if (f == "OK\nmemo saved\n\n") break;
    }
  }
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(still_served(talker));
  EXPECT_TRUE(server.running());
}

TEST_F(Server, MemberLimit) {
  std::vector<tcp_client> members(64);
  for (int i = 0; i < 64; ++i) join(members[i], std::to_string(i));  // none refused
  tcp_client extra;
  ASSERT_TRUE(extra.connect_to(server.port));
  EXPECT_EQ(extra.frame(), "ERROR\nthe room is full\n\n");
  EXPECT_TRUE(extra.closed());
  members[10].close_now();
  ASSERT_TRUE(answered(members[0], "LOGOFF\n10\n\n"));  // the server has freed the place
  tcp_client next;
  join(next, "next");  // a freed place is taken again
}

// Random bytes from several clients at once: the server neither crashes nor stops serving.
TEST_F(Server, RandomBytes) {
  std::mt19937 rng(20261220);
  const char alphabet[] = "BEGIN\nSAY\nWHOALL\nNAME\nMEMO\nEND\n\n\n\x81\x82\xE0\xFC\x5C\r\x1b\x00";
  for (int round = 0; round < 20; ++round) {
    std::vector<tcp_client> peers(4);
    for (tcp_client& p : peers) {
      ASSERT_TRUE(p.connect_to(server.port));
      std::string junk;
      size_t n = 1 + rng() % 3000;
      for (size_t i = 0; i < n; ++i)
        junk.push_back(rng() % 2 ? static_cast<char>(rng()) : alphabet[rng() % (sizeof alphabet - 1)]);
      p.send(junk);
    }
    for (tcp_client& p : peers) p.pump(0);
  }
  tcp_client check;
  join(check, "check");
  EXPECT_TRUE(server.running());
}

TEST(ServerCommandLine, HelpPrintsTheUsage) {
  server_process s;
  EXPECT_FALSE(s.start({"--help"}));  // it does not listen
  EXPECT_EQ(s.first_line, "usage : varnel-server [port]");
  EXPECT_EQ(s.wait(10000), 0);
}

TEST(ServerCommandLine, BadArguments) {
  const std::vector<std::string> bad[] = {{"abc"}, {"65536"}, {"-1"}, {""}, {"80", "81"}, {"--help", "80"}, {"-h"}};
  for (const auto& args : bad) {
    server_process s;
    EXPECT_FALSE(s.start(args));
    EXPECT_EQ(s.wait(10000), 1);
  }
  server_process first;
  ASSERT_TRUE(first.start());
  server_process second;  // the port is taken
  EXPECT_FALSE(second.start({std::to_string(first.port)}));
  EXPECT_EQ(second.wait(10000), 1);
}

}  // namespace
