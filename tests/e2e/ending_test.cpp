// How a conversation with the real varnel binary ends from the server's side: the frames
// that came with the server's close, its END among them, and the line that says why the
// connection ended (the room full at the bundled server included).
#include <gtest/gtest.h>

#include <vector>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

const std::string console_texts = e2e::banner + "waiting...\rconnect   \n\x1b[2J" + "disconnect...\n";

// The server's last frames and its close in one segment: every frame is shown before the
// console closes; an END among them is handled as END (its notice shown, status 0).
TEST(Ending, FramesThatCameWithTheServersCloseAreAllShown) {
  struct row {
    const char* name;
    std::string last_write;
    std::vector<std::string> drawn;
    std::string err;
  };
  const row rows[] = {
      {"three frames", "SAY\na\nfirst words\n\nSAY\nb\nsecond words\n\nSAY\nc\nthird words\n\n",
       {"first words", "second words", "third words"}, "varnel: the server closed the connection\n"},
      {"end then close", "SAY\na\nlast words\n\nEND\n\n", {"last words", "*** Disconnect"}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    client_session s;
    ASSERT_TRUE(s.connect());
    size_t from = s.screen.raw_output().size();
    ASSERT_TRUE(s.server.send_and_close(r.last_write));
    EXPECT_EQ(s.screen.wait_exit(20000), 0);
    for (const std::string& text : r.drawn) {
      EXPECT_NE(s.screen.raw_output().find(text, from), std::string::npos) << text;
    }
    EXPECT_EQ(s.out(), console_texts);
    EXPECT_EQ(s.err(), r.err);
    EXPECT_TRUE(s.terminal_given_back());
  }
}

// The connection lost from the server's side: after the texts of the close, one line on
// standard error says why, with the server's last ERROR text; the status stays 0.
TEST(Ending, TheClientSaysWhyTheConnectionWasLost) {
  struct way {
    const char* name;
    std::string config;  // WATTCP.CFG
    std::string nickname;
    void (*script)(client_session& s);
    std::string err;
  };
  const way ways[] = {
      {"room full", "SOCKDELAY = 5\n", "alice",
       [](client_session& s) { ASSERT_TRUE(s.server.send_and_close("ERROR\nthe room is full\n\n")); },
       "varnel: the server closed the connection: the room is full\n"},
      {"reset", "SOCKDELAY = 5\n", "alice", [](client_session& s) { s.server.reset(); },
       "varnel: the server reset the connection\n"},
      // The server never reads; each BEGIN it sends is answered with a 264-byte WHOALL, far
      // more than the socket buffers hold: a send waits a whole socket delay and gives up.
      {"stopped reading", "SOCKDELAY = 1\n", std::string(255, 'n'),
       [](client_session& s) {
         std::string begins;
         for (int i = 0; i < 40000; ++i) begins += "BEGIN\n\n";
         ASSERT_TRUE(s.server.send(begins));
       },
       "varnel: the server stopped reading; the connection was given up\n"},
  };
  for (const way& w : ways) {
    SCOPED_TRACE(w.name);
    client_session s;
    s.dir.write("WATTCP.CFG", w.config);
    s.nickname = w.nickname;
    ASSERT_TRUE(s.connect());
    w.script(s);
    EXPECT_EQ(s.screen.wait_exit(20000), 0);
    EXPECT_EQ(s.out(), console_texts);
    EXPECT_EQ(s.err(), w.err);
    EXPECT_TRUE(s.terminal_given_back());
  }
}

// The bundled server with its room full: the client is told why it could not stay.
TEST(Ending, TheBundledServersFullRoom) {
  e2e::server_process server;
  ASSERT_TRUE(server.start()) << server.first_line;
  std::vector<e2e::tcp_client> members(64);
  for (size_t i = 0; i < members.size(); ++i) {
    ASSERT_TRUE(members[i].connect_to(server.port));
    ASSERT_TRUE(members[i].send("BEGIN\nm" + std::to_string(i) + "\n\n"));
    ASSERT_NE(members[i].frame(), "");  // welcomed: the place is taken
  }
  client_session s;
  ASSERT_TRUE(s.start({"127.0.0.1", std::to_string(server.port), "late"}));
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  const std::string err = s.err();
  EXPECT_EQ(err.rfind("varnel: the server ", 0), 0u) << err;  // closed, or reset for the BEGIN sent
  EXPECT_NE(err.find("the connection: the room is full\n"), std::string::npos) << err;
  EXPECT_TRUE(s.terminal_given_back());
}

}  // namespace
