// The conversation log through the real binary: with VARNEL_LOG set, the texts of the
// server's frames end up in the file as stamped UTF-8 lines, substitutes for what is not
// printable; a log that cannot be written is reported once after the console closes, and
// the chat goes on.
#include <gtest/gtest.h>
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
  EXPECT_EQ(end_conversation(s), 0);
  EXPECT_EQ(log_bodies(s.dir.read("chat.log")),
            (std::vector<std::string>{"[bob] こんにちは", "[bob] ␛]0;pwned␇ �", "[表] ○ｱ", "*** Disconnect"}));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(s.err(), "");
}

// However the conversation ends: the server's END, or Ctrl-C and the break's way out.
TEST(Log, AnUnwritableLogIsReportedOnceAndTheChatGoesOn) {
  for (bool by_break : {false, true}) {
    SCOPED_TRACE(by_break ? "Ctrl-C" : "END");
    client_session s;
    const std::string file = s.dir.file("missing/chat.log");
    ASSERT_TRUE(s.start({"127.0.0.1", std::to_string(s.server.port()), "alice"}, {"VARNEL_LOG=" + file}));
    ASSERT_TRUE(s.server.accept(10000));
    ASSERT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\nalice\n\n");
    ASSERT_TRUE(s.show("SAY\nbob\nfirst\n\n", "[bob] first"));
    ASSERT_TRUE(s.show("SAY\nbob\nsecond\n\n", "[bob] second"));
    EXPECT_EQ(s.type("still here\r"), "SAY\nstill here\n\n");
    if (by_break) {
      ASSERT_TRUE(s.screen.send("\x03"));
      EXPECT_EQ(s.screen.wait_exit(20000), 0);
    } else {
      EXPECT_EQ(end_conversation(s), 0);
    }
    EXPECT_EQ(s.err(), "varnel: the log VARNEL_LOG=" + file + " cannot be written: No such file or directory\n");
    EXPECT_TRUE(s.terminal_given_back());
  }
}

}  // namespace
