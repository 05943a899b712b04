// The command line of the real varnel binary on a real terminal: arguments typed in UTF-8
// reach the server in code page 932, raw code page 932 passes byte for byte, and an
// argument with a character code page 932 lacks is refused with a message naming it.
#include <gtest/gtest.h>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

// The nickname each argument announces in the BEGIN frame.
TEST(CommandLine, NicknamesReachTheServerInCodePage932) {
  struct nick_case {
    const char* name;
    std::string argument;
    std::string announced;
  };
  const nick_case cases[] = {
      {"typed in UTF-8", "アリス", "\x83\x41\x83\x8A\x83\x58"},
      {"raw code page 932", "\x83\x41\x83\x8A\x83\x58", "\x83\x41\x83\x8A\x83\x58"},
      {"JIS wave dash as the keyboard takes it", "a〜b", "a\x81\x60" "b"},
      {"ascii", "bob", "bob"},
  };
  for (const nick_case& c : cases) {
    SCOPED_TRACE(c.name);
    client_session s;
    ASSERT_TRUE(s.start({"127.0.0.1", std::to_string(s.server.port()), c.argument}));
    ASSERT_TRUE(s.server.accept(10000));
    EXPECT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\n" + c.announced + "\n\n");
    EXPECT_TRUE(s.screen.wait_for_text(e2e::title_text, 10000));
    ASSERT_TRUE(s.server.send("END\n\n"));
    EXPECT_TRUE(s.server.expect_closed(10000));
    s.server.close();
    EXPECT_EQ(s.screen.wait_exit(20000), 0);
  }
}

// Refused after the banner, before anything else: status 1, nothing on the terminal's
// alternate screen, the character and the argument's position named.
TEST(CommandLine, ACharacterCodePage932LacksIsRefused) {
  struct refused {
    std::vector<std::string> args;
    std::string err;
  };
  const refused cases[] = {
      {{"host", "1", "name€"}, "varnel: argument 3 holds U+20AC, a character code page 932 does not have\n"},
      {{"host", "ü"}, "varnel: argument 2 holds U+00FC, a character code page 932 does not have\n"},
      {{"😀.example"}, "varnel: argument 1 holds U+1F600, a character code page 932 does not have\n"},
  };
  for (const refused& c : cases) {
    client_session s;
    ASSERT_TRUE(s.start(c.args));
    EXPECT_EQ(s.screen.wait_exit(20000), 1);
    EXPECT_EQ(s.out(), e2e::banner);
    EXPECT_EQ(s.err(), c.err);
    EXPECT_FALSE(s.screen.alt_screen());
  }
}

}  // namespace
