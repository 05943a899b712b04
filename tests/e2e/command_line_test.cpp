// The command line of the real varnel binary on a real terminal: arguments typed in UTF-8
// reach the server in code page 932, raw code page 932 passes byte for byte, an argument
// with a character code page 932 lacks is refused with a message naming it; --help,
// --version, and the words beginning with "-" that are no host name.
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

// "N.N.N\n": a version number and the line's end.
bool is_version_line(const std::string& s) {
  size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    size_t digits = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at, ++digits;
    if (digits == 0 || at >= s.size() || s[at++] != (part < 2 ? '.' : '\n')) return false;
  }
  return at == s.size();
}

// --help and --version alone answer after the banner with status 0; any other word
// beginning with "-" where the server goes gets the usage line and status 1.
TEST(CommandLine, HelpVersionAndDashes) {
  struct form {
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output, or its start for --help and --version
  };
  const std::string banner_usage = e2e::banner + e2e::usage;
  const form cases[] = {
      {{"--help"}, 0, banner_usage},
      {{"--version"}, 0, e2e::banner + "varnel "},
      {{"--help", "alice"}, 1, banner_usage},
      {{"--version", "1", "alice"}, 1, banner_usage},
      {{"-h"}, 1, banner_usage},
      {{"-1"}, 1, banner_usage},
      {{"-", "3155", "alice"}, 1, banner_usage},
      {{"--HELP"}, 1, banner_usage},
  };
  for (const form& c : cases) {
    SCOPED_TRACE(c.args[0] + " / " + std::to_string(c.args.size()));
    client_session s;
    ASSERT_TRUE(s.start(c.args));
    EXPECT_EQ(s.screen.wait_exit(20000), c.status);
    const std::string out = s.out();
    EXPECT_EQ(s.err(), "");
    EXPECT_FALSE(s.screen.alt_screen());
    if (c.status != 0) {
      EXPECT_EQ(out, c.out);
      continue;
    }
    ASSERT_EQ(out.rfind(c.out, 0), 0u) << out;
    const std::string rest = out.substr(c.out.size());
    if (c.args[0] == "--version") {
      EXPECT_TRUE(is_version_line(rest)) << rest;
      continue;
    }
    // The summary: the forms, the keys, the commands, the environment; plain ASCII lines.
    for (const char* part : {"  varnel SERVER PORT NAME", "\nKeys: ", "Enter", "PgUp", "Ctrl-C",
                             "\nCommands: ", "/NAME", "/QUIT", "WATTCP.CFG=dir", "VARNEL_LOG"})
      EXPECT_NE(rest.find(part), std::string::npos) << part;
    EXPECT_EQ(rest.back(), '\n');
    for (unsigned char ch : rest) ASSERT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << rest;
  }
}

// "-1" in the port's place keeps its meaning: port 65535, as any number there is taken
// modulo 65536. The server's own port is given as the negative number that wraps to it.
TEST(CommandLine, ANegativePortWrapsAround) {
  client_session s;
  std::string port = "-" + std::to_string(65536 - s.server.port());
  ASSERT_TRUE(s.start({"127.0.0.1", port, "alice"}));
  ASSERT_TRUE(s.server.accept(10000));
  EXPECT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\nalice\n\n");
}

}  // namespace
