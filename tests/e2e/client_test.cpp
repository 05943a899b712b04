// The varnel binary's start and end: banner, usage, resolution and connection failures,
// the progress texts and the exit statuses, and every way the conversation can end.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

TEST(Client, CommandLineErrors) {
  struct failure {
    std::vector<std::string> args;
    std::string out, err;
  };
  const failure cases[] = {
      {{}, e2e::banner + e2e::usage, ""},
      {{"127.0.0.1", "1", "a", "b"}, e2e::banner + e2e::usage, ""},
      {{"0.0.0.0"}, e2e::banner, "Could not resolve host '0.0.0.0'\n"},
      {{"1.2.3", "4000", "x"}, e2e::banner, "Could not resolve host '1.2.3'\n"},
      // Unprintable bytes of a host as typed are shown escaped, never sent to the terminal.
      {{"no\x1b]0;pwned\x07.invalid"}, e2e::banner, "Could not resolve host 'no\\x1B]0;pwned\\x07.invalid'\n"},
  };
  for (const failure& c : cases) {
    client_session s;
    ASSERT_TRUE(s.start(c.args));
    EXPECT_EQ(s.screen.wait_exit(20000), 1);
    EXPECT_EQ(s.out(), c.out);
    EXPECT_EQ(s.err(), c.err);
    EXPECT_FALSE(s.screen.alt_screen());
  }
}

// A port where nothing listens, and one where nothing answers: after the stack's text, one
// line says where and why, with the system's cause; the run counts as failed.
TEST(Client, ConnectionFailuresSayWhereAndWhy) {
  struct failure {
    const char* name;
    std::string config;  // WATTCP.CFG
    bool stalls;         // else refused
    std::string err;     // after "varnel: cannot connect to 127.0.0.1 port <port>: "
  };
  const failure cases[] = {
      {"refused", "SOCKDELAY = 5\n", false, "ERROR: Remote reset connection\n|connection refused (is a server running there?)\n"},
      {"no answer", "SOCKDELAY = 1\n", true, "ERROR: Open timed out\n|timed out (no answer)\n"},
  };
  for (const failure& c : cases) {
    SCOPED_TRACE(c.name);
    client_session s;
    s.dir.write("WATTCP.CFG", c.config);
    LoopbackClosedPort closed;
    LoopbackStalledPort stalled;
    const std::string port = std::to_string(c.stalls ? stalled.port() : closed.port());
    ASSERT_TRUE(s.start({"127.0.0.1", port, "alice"}));
    EXPECT_EQ(s.screen.wait_exit(20000), 1);
    EXPECT_EQ(s.out(), e2e::banner + "waiting...\r");
    const size_t bar = c.err.find('|');
    EXPECT_EQ(s.err(), c.err.substr(0, bar) + "varnel: cannot connect to 127.0.0.1 port " + port + ": " +
                           c.err.substr(bar + 1));
    EXPECT_FALSE(s.screen.alt_screen());
  }
}

// Started with its standard streams closed: they are opened on /dev/null first, so the log
// and the trace never take their descriptors and get the banner or the progress texts.
TEST(Client, ClosedStandardStreamsTakeNoFileOfTheClients) {
  client_session s;
  const std::string log = s.dir.file("chat.log"), trace = s.dir.file("trace.dbg");
  s.dir.write("WATTCP.CFG", "SOCKDELAY = 5\nDEBUG.PROTO = TCP\nDEBUG.MODE = HEADERS\nDEBUG.FILE = " + trace + "\n");
  pty_spawn_options o;
  o.env = {"HOME=" + s.dir.path(), "WATTCP.CFG=" + s.dir.path(), "VARNEL_LOG=" + log};
  o.cwd = s.dir.path();
  const std::string command = "exec \"$0\" 127.0.0.1 " + std::to_string(s.server.port()) + " alice <&- >&- 2>&-";
  ASSERT_TRUE(s.screen.spawn({"/bin/sh", "-c", command, e2e::binary("varnel")}, o));
  ASSERT_TRUE(s.server.accept(10000));
  ASSERT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\nalice\n\n");
  ASSERT_TRUE(s.show("SAY\nbob\nhi\n\n", "[bob] hi"));
  ASSERT_TRUE(s.server.send("END\n\n"));
  EXPECT_TRUE(s.server.expect_closed(10000));
  s.server.close();
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  const std::string logged = s.dir.read("chat.log"), traced = s.dir.read("trace.dbg");
  for (const char* stray : {"Varnel client for DOS", "waiting...", "connect   ", "disconnect..."}) {
    EXPECT_EQ(logged.find(stray), std::string::npos) << stray << " in the log:\n" << logged;
    EXPECT_EQ(traced.find(stray), std::string::npos) << stray << " in the trace:\n" << traced;
  }
  EXPECT_NE(logged.find("[bob] hi\n"), std::string::npos) << logged;
  EXPECT_NE(traced.find("established 127.0.0.1:"), std::string::npos) << traced;
  EXPECT_TRUE(s.terminal_given_back());
}

// The server's END: the screen is cleared, the connection closed in order, status 0.
TEST(Client, ServerEnd) {
  client_session s;
  std::string begin;
  ASSERT_TRUE(s.connect(&begin));
  EXPECT_EQ(begin, "BEGIN\nalice\n\n");
  EXPECT_TRUE(s.screen.alt_screen());
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(0)), e2e::title_text);
  ASSERT_TRUE(s.server.send("END\n\n"));
  EXPECT_TRUE(s.server.expect_closed(10000));
  s.server.close();
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  EXPECT_EQ(s.out(), e2e::banner + "waiting...\rconnect   \n\x1b[2J" + "disconnect...\n");
  EXPECT_EQ(s.err(), "");
  EXPECT_TRUE(s.terminal_given_back());
}

// A nickname longer than the client holds is announced cut, between characters; others
// byte for byte.
TEST(Client, Nicknames) {
  std::string kanji;
  while (kanji.size() < 1000) kanji += "\x93\xE4";
  struct nick_case {
    std::vector<std::string> args;  // after the server's address and the port
    std::string announced;
  };
  const nick_case cases[] = {
      {{kanji}, kanji.substr(0, 254)},
      {{std::string(1000, 'n')}, std::string(255, 'n')},
      {{"%n%s"}, "%n%s"},
  };
  for (const nick_case& c : cases) {
    client_session s;
    std::vector<std::string> args{"127.0.0.1", std::to_string(s.server.port())};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(s.start(args));
    ASSERT_TRUE(s.server.accept(10000));
    EXPECT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\n" + c.announced + "\n\n");
  }
}

// The server closing or resetting the connection ends the conversation as well.
TEST(Client, ServerGoesAway) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    client_session s;
    ASSERT_TRUE(s.connect());
    if (reset)
      s.server.reset();
    else
      s.server.close();
    EXPECT_EQ(s.screen.wait_exit(20000), 0);
    EXPECT_NE(s.out().find("disconnect...\n"), std::string::npos);
    EXPECT_TRUE(s.terminal_given_back());
  }
}

// Ctrl-C, SIGTERM and SIGHUP end the program at once with status 0; the connection is
// reset and the terminal given back sane.
TEST(Client, Breaks) {
  struct way {
    const char* name;
    int signal;  // 0: Ctrl-C typed
  };
  for (const way& w : {way{"Ctrl-C", 0}, way{"SIGTERM", SIGTERM}, way{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(w.name);
    client_session s;
    ASSERT_TRUE(s.connect());
    size_t from = s.screen.raw_output().size();
    if (w.signal == 0)
      ASSERT_TRUE(s.screen.send("\x03"));
    else
      ASSERT_EQ(kill(s.screen.pid(), w.signal), 0);
    EXPECT_EQ(s.screen.wait_exit(20000), 0);
    EXPECT_TRUE(s.server.expect_reset(10000));
    if (w.signal != SIGHUP) {
      EXPECT_NE(s.screen.raw_output().find("Terminating program", from), std::string::npos);
    }
    EXPECT_TRUE(s.terminal_given_back());
  }
}

}  // namespace
