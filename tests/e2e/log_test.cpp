// The conversation log through the real binary: with VARNEL_LOG set, the texts of the
// server's frames end up in the file as stamped UTF-8 lines, substitutes for what is not
// printable, between the run's opening line and the line that says how it ended; a log that
// cannot be opened is reported before the console opens and after it closes, a log or
// trace at the file-size limit after it closes, and the chat goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sstream>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

// Sends END and waits for the client to close in order and exit.
int end_conversation(client_session& s) {
  if (!s.server.send("END\n\n") || !s.server.expect_closed(10000)) return -1;
  s.server.close();
  return s.screen.wait_exit(20000);
}

// The lines of the log, their stamps checked ("YYYY-MM-DD HH:MM:SS ") and taken off.
std::vector<std::string> log_bodies(const std::string& text) {
  std::vector<std::string> bodies;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    bool stamped = line.size() >= 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
                   line[13] == ':' && line[16] == ':' && line[19] == ' ';
    EXPECT_TRUE(stamped) << line;
    bodies.push_back(stamped ? line.substr(20) : line);
  }
  return bodies;
}

TEST(Log, ServerTextsBecomeUtf8Lines) {
  client_session s;
  const std::string file = s.dir.file("chat.log");
  ASSERT_TRUE(s.start({"127.0.0.1", std::to_string(s.server.port()), "alice"}, {"VARNEL_LOG=" + file}));
  ASSERT_TRUE(s.server.accept(10000));
  ASSERT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\nalice\n\n");
  ASSERT_TRUE(s.screen.wait_for_text(e2e::title_text, 10000));
  ASSERT_TRUE(s.show("SAY\nbob\n\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\n\n", "[bob] こんにちは"));
  ASSERT_TRUE(s.show("SAY\nbob\n\x1b]0;pwned\x07 \x93\n\n", "[bob] ␛]0;pwned␇ �"));
  ASSERT_TRUE(s.show("SAY\n\x95\x5C\n\x81\x9B\xB1\n\n", "[表] ○ ｱ"));
  // A nickname ending in a lead byte: its substitute, and the "]" after it still there.
  ASSERT_TRUE(s.show("SAY\n\x9b" "31m\x8e\nhello\n\n", "[�31m�] hello"));
  EXPECT_EQ(end_conversation(s), 0);
  EXPECT_EQ(log_bodies(s.dir.read("chat.log")),
            (std::vector<std::string>{
                "--- log opened: server 127.0.0.1 port " + std::to_string(s.server.port()) + ", nickname alice",
                "[bob] こんにちは", "[bob] ␛]0;pwned␇ �", "[表] ○ｱ", "[�31m�] hello", "*** Disconnect",
                "--- log closed: the server ended the conversation"}));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(s.err(), "");
}

// Before the console opens and again once it has closed, however the conversation ends:
// the server's END, or Ctrl-C and the break's way out.
TEST(Log, AnUnopenableLogIsReportedAroundTheConsoleAndTheChatGoesOn) {
  for (bool by_break : {false, true}) {
    SCOPED_TRACE(by_break ? "Ctrl-C" : "END");
    client_session s;
    const std::string file = s.dir.file("missing/chat.log");
    const std::string line = "varnel: the log VARNEL_LOG=" + file + " cannot be written: No such file or directory\n";
    ASSERT_TRUE(s.start({"127.0.0.1", std::to_string(s.server.port()), "alice"}, {"VARNEL_LOG=" + file}));
    ASSERT_TRUE(s.server.accept(10000));
    ASSERT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\nalice\n\n");
    ASSERT_TRUE(s.screen.wait_for_text(e2e::title_text, 10000));
    EXPECT_EQ(s.err(), line);  // said before the console took the terminal
    ASSERT_TRUE(s.show("SAY\nbob\nfirst\n\n", "[bob] first"));
    ASSERT_TRUE(s.show("SAY\nbob\nsecond\n\n", "[bob] second"));
    EXPECT_EQ(s.type("still here\r"), "SAY\nstill here\n\n");
    if (by_break) {
      ASSERT_TRUE(s.screen.send("\x03"));
      EXPECT_EQ(s.screen.wait_exit(20000), 0);
    } else {
      EXPECT_EQ(end_conversation(s), 0);
    }
    EXPECT_EQ(s.err(), line + line);
    EXPECT_TRUE(s.terminal_given_back());
  }
}

// The run's last line says how it ended, in the words the user was told on standard error
// where there were any: also after Ctrl-C, a signal, or a connection that never began.
TEST(Log, TheLastLineSaysHowTheRunEnded) {
  struct ending {
    const char* name;
    std::string nickname;
    std::string config;  // WATTCP.CFG
    void (*end)(client_session& s);
    std::string last;    // after "--- log closed: "; "@" stands for the server's port
  };
  const ending endings[] = {
      {"END", "alice", "SOCKDELAY = 5\n", [](client_session& s) { EXPECT_EQ(end_conversation(s), 0); },
       "the server ended the conversation"},
      {"close with the server's error", "alice", "SOCKDELAY = 5\n",
       [](client_session& s) { ASSERT_TRUE(s.server.send_and_close("ERROR\n\x96\x9E\x88\xF5\n\n")); },
       "the server closed the connection: 満員"},
      {"reset", "alice", "SOCKDELAY = 5\n", [](client_session& s) { s.server.reset(); },
       "the server reset the connection"},
      // Each BEGIN is answered with a 264-byte WHOALL the server never reads.
      {"stopped reading", std::string(255, 'n'), "SOCKDELAY = 1\n",
       [](client_session& s) {
         std::string begins;
         for (int i = 0; i < 40000; ++i) begins += "BEGIN\n\n";
         ASSERT_TRUE(s.server.send(begins));
       },
       "the server stopped reading; the connection was given up"},
      {"Ctrl-C", "alice", "SOCKDELAY = 5\n", [](client_session& s) { ASSERT_TRUE(s.screen.send("\x03")); },
       "ended by Ctrl-C"},
      {"SIGTERM", "alice", "SOCKDELAY = 5\n", [](client_session& s) { kill(s.screen.pid(), SIGTERM); },
       "ended by a signal (SIGTERM or the like)"},
      {"SIGHUP", "alice", "SOCKDELAY = 5\n", [](client_session& s) { kill(s.screen.pid(), SIGHUP); },
       "ended by a hangup (SIGHUP)"},
  };
  for (const ending& e : endings) {
    SCOPED_TRACE(e.name);
    client_session s;
    s.nickname = e.nickname;
    s.dir.write("WATTCP.CFG", e.config);
    const std::string file = s.dir.file("chat.log");
    ASSERT_TRUE(s.start({"127.0.0.1", std::to_string(s.server.port()), s.nickname}, {"VARNEL_LOG=" + file}));
    ASSERT_TRUE(s.server.accept(10000));
    ASSERT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\n" + s.nickname + "\n\n");
    ASSERT_TRUE(s.show("SAY\nbob\nhi\n\n", "[bob] hi"));
    e.end(s);
    EXPECT_GE(s.screen.wait_exit(20000), 0);
    const std::vector<std::string> lines = log_bodies(s.dir.read("chat.log"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "--- log opened: server 127.0.0.1 port " + std::to_string(s.server.port()) +
                                 ", nickname " + s.nickname);
    EXPECT_EQ(lines[1], "[bob] hi");
    EXPECT_EQ(lines.back(), "--- log closed: " + e.last);
    EXPECT_TRUE(s.terminal_given_back());
  }
  // A connection that never began: the log says where and why, as standard error does.
  client_session s;
  LoopbackClosedPort closed;
  const std::string port = std::to_string(closed.port());
  ASSERT_TRUE(s.start({"127.0.0.1", port, "alice"}, {"VARNEL_LOG=" + s.dir.file("chat.log")}));
  EXPECT_EQ(s.screen.wait_exit(20000), 1);
  EXPECT_EQ(log_bodies(s.dir.read("chat.log")),
            (std::vector<std::string>{"--- log opened: server 127.0.0.1 port " + port + ", nickname alice",
                                      "--- log closed: cannot connect to 127.0.0.1 port " + port +
                                          ": connection refused (is a server running there?)"}));
}

// At the file-size limit the log's and the trace's writes fail (EFBIG) instead of ending
// the client: each is reported once after the console closes, and the chat goes on.
TEST(Log, AtTheFileSizeLimitTheWritesFailAndTheChatGoesOn) {
  client_session s;
  const std::string log = s.dir.file("chat.log"), trace = s.dir.file("trace.dbg");
  s.dir.write("WATTCP.CFG", "SOCKDELAY = 5\nDEBUG.PROTO = TCP\nDEBUG.MODE = ALL\nDEBUG.FILE = " + trace + "\n");
  // The limit is inherited by the client; this process only starts it meanwhile.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const rlimit small{4096, before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool started = s.start({"127.0.0.1", std::to_string(s.server.port()), "alice"}, {"VARNEL_LOG=" + log});
  setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_TRUE(started);
  ASSERT_TRUE(s.server.accept(10000));
  ASSERT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\nalice\n\n");
  for (int i = 0; i < 8; ++i) {
    const std::string tag = "line" + std::to_string(i);
    ASSERT_TRUE(s.show("SAY\nbob\n" + tag + std::string(900, 'x') + "\n\n", "[bob] " + tag));
  }
  EXPECT_EQ(s.type("still typing\r"), "SAY\nstill typing\n\n");
  EXPECT_EQ(end_conversation(s), 0);
  EXPECT_EQ(s.err(), "varnel: the log VARNEL_LOG=" + log + " cannot be written: File too large\n" +
                         "varnel: the trace file " + trace + " cannot be written: File too large; the trace stopped there\n");
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_LE(st.st_size, 4096);
  EXPECT_TRUE(s.terminal_given_back());
}

}  // namespace
