// The real client where the terminal cannot hold the console (TERM unset, empty, dumb or
// unknown): it says why on standard error after "machine initial error", ends the connection
// without a word to the server, and clears nothing: no erase reaches the user's terminal or
// the file standard output goes to.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

struct no_terminal_case {
  const char* name;
  const char* term;  // for the environment: "TERM" alone removes it
  const char* why;
};

const no_terminal_case CASES[] = {
    {"unset", "TERM", "the terminal type is not set (TERM)"},
    {"empty", "TERM=", "the terminal type is empty (TERM)"},
    {"dumb", "TERM=dumb", "the terminal type \"dumb\" cannot place the cursor (TERM)"},
    {"bogus", "TERM=bogus", "the terminal type \"bogus\" is unknown (TERM)"},
};

TEST(NoTerminal, SaysWhyAndClearsNothing) {
  for (const no_terminal_case& c : CASES) {
    for (const bool to_file : {true, false}) {
      const std::string what = std::string(c.name) + (to_file ? ", standard output to a file" : ", standard output to the terminal");
      client_session s;
      pty_spawn_options o;
      o.env = {"HOME=" + s.dir.path(), "WATTCP.CFG=" + s.dir.path(), c.term};
      o.cwd = s.dir.path();
      if (to_file) o.stdout_path = s.dir.file("stdout");
      o.stderr_path = s.dir.file("stderr");
      ASSERT_TRUE(s.screen.spawn({e2e::binary("varnel"), "127.0.0.1", std::to_string(s.server.port()), "alice"}, o))
          << what;
      ASSERT_TRUE(s.server.accept(10000)) << what;
      EXPECT_TRUE(s.server.expect_closed(10000)) << what;
      EXPECT_EQ(s.server.read_available(0), "") << what << ": nothing was sent, not even BEGIN";
      s.server.close();
      EXPECT_EQ(s.screen.wait_exit(20000), 1) << what;
      EXPECT_EQ(s.err(), std::string("machine initial error\nvarnel: ") + c.why + "\n") << what;
      const std::string out = to_file ? s.out() : s.screen.raw_output();
      EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << what << ": " << out;
      EXPECT_NE(out.find("disconnect..."), std::string::npos) << what << ": " << out;
      if (to_file) {
        EXPECT_EQ(out, e2e::banner + "waiting...\rconnect   \ndisconnect...\n") << what;
        EXPECT_EQ(s.screen.raw_output(), "") << what << ": nothing on the terminal";
      }
      EXPECT_FALSE(s.screen.alt_screen()) << what;
      EXPECT_TRUE(s.terminal_given_back()) << what;
    }
  }
}

}  // namespace
