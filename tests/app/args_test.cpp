// The command line of varnel: argument forms, port conversion, the nickname handed on.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/args.h"

namespace {

struct parse_case {
  std::vector<std::string> args;  // after the program name
  app_command result;
  uint16_t port;
  std::string nickname;
};

TEST(Args, FormsAndPorts) {
  const std::string kanji = "\x93\xE4";  // 謎
  const parse_case cases[] = {
      {{"host"}, APP_CHAT, 3155, kanji},
      {{"host", "4000"}, APP_CHAT, 3155, "4000"},  // two arguments: the second is the name, never a port
      {{"host", "4000", "alice"}, APP_CHAT, 4000, "alice"},
      {{"host", "70000", "alice"}, APP_CHAT, 4464, "alice"},
      {{"host", "-1", "alice"}, APP_CHAT, 65535, "alice"},
      {{"host", "12ab", "alice"}, APP_CHAT, 12, "alice"},
      {{"host", "abc", "alice"}, APP_CHAT, 0, "alice"},
      {{"host", " +80", "alice"}, APP_CHAT, 80, "alice"},
      {{"host", "\t\n-0", "alice"}, APP_CHAT, 0, "alice"},
      {{"host", "65536", "alice"}, APP_CHAT, 0, "alice"},
      {{"host", "80x", "alice"}, APP_CHAT, 80, "alice"},
      {{"host", "", "alice"}, APP_CHAT, 0, "alice"},
      {{"host", "+-5", "alice"}, APP_CHAT, 0, "alice"},   // one sign only
      {{"host", "- 5", "alice"}, APP_CHAT, 0, "alice"},   // no blank after the sign
      // 12345678901234567890 mod 2^32 = 3944680146 = 0xEB1F0AD2
      {{"host", "12345678901234567890", "alice"}, APP_CHAT, 0x0AD2, "alice"},
      {{"host", "-12345678901234567890", "alice"}, APP_CHAT, static_cast<uint16_t>(0x10000 - 0x0AD2), "alice"},
      {{"host", "4294967296", "alice"}, APP_CHAT, 0, "alice"},  // 2^32 wraps to 0
      {{"host", "2147483648", "alice"}, APP_CHAT, 0, "alice"},  // past the signed range: wraps, no fault
      {{"host", "3155", ""}, APP_CHAT, 3155, ""},
      {{"host", "3155", "%n%s"}, APP_CHAT, 3155, "%n%s"},
      {{"host", "1", "\x82\xA0\x82"}, APP_CHAT, 1, "\x82\xA0\x82"},  // passed byte for byte
      {{"-", "1", "alice"}, APP_USAGE, 3155, ""},  // a host name never begins with "-"
      {{}, APP_USAGE, 3155, ""},
      {{"a", "1", "b", "c"}, APP_USAGE, 3155, ""},
      {{"--help"}, APP_HELP, 3155, ""},
      {{"--version"}, APP_VERSION, 3155, ""},
      {{"--settings"}, APP_SETTINGS, 3155, ""},
      // Only alone, and only so spelt; any other "-" word where the server goes is no server.
      {{"--help", "alice"}, APP_USAGE, 3155, ""},
      {{"--version", "1", "alice"}, APP_USAGE, 3155, ""},
      {{"--settings", "alice"}, APP_USAGE, 3155, ""},
      {{"--HELP"}, APP_USAGE, 3155, ""},
      {{"-h"}, APP_USAGE, 3155, ""},
      {{"-1"}, APP_USAGE, 3155, ""},
      {{"--help="}, APP_USAGE, 3155, ""},
      {{"host", "--help"}, APP_CHAT, 3155, "--help"},  // the nickname may be anything
      {{"host", "--version", "-x"}, APP_CHAT, 0, "-x"},
  };
  for (const parse_case& c : cases) {
    std::vector<const char*> argv{"varnel"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    app_args out;
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back() + " / " + std::to_string(c.args.size()));
    ASSERT_EQ(app_parse_args(static_cast<int>(argv.size()), argv.data(), &out), c.result);
    if (c.result != APP_CHAT) continue;
    EXPECT_STREQ(out.server, argv[1]);
    EXPECT_EQ(out.port, c.port);
    EXPECT_EQ(std::string(out.nickname), c.nickname);
  }
}

// The nickname argument is handed on whole, however long: run_chat cuts it, once.
TEST(Args, LongNicknameIsHandedOnWhole) {
  const std::string kanji_run = [] {
    std::string k;
    while (k.size() < 1000) k += "\x93\xE4";
    return k;
  }();
  for (const std::string& nickname : {std::string(1000, 'n'), kanji_run, std::string(254, 'a') + "\x93"}) {
    const char* argv[] = {"varnel", "host", nickname.c_str()};
    app_args out;
    ASSERT_EQ(app_parse_args(3, argv, &out), APP_CHAT);
    EXPECT_EQ(out.nickname, argv[2]);
  }
}

// Random arguments: no fault under the sanitizers, and the texts are the arguments.
// (A random first argument is never exactly --help or --version.)
TEST(Args, RandomInput) {
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string a[3];
    for (std::string& s : a) {
      size_t n = rng() % 300;
      for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(1 + rng() % 255));
    }
    const char* argv[] = {"varnel", a[0].c_str(), a[1].c_str(), a[2].c_str()};
    app_args out;
    int argc = 2 + static_cast<int>(rng() % 3);
    if (!a[0].empty() && a[0][0] == '-') {  // no server: the usage, whatever else is given
      ASSERT_EQ(app_parse_args(argc, argv, &out), APP_USAGE) << a[0];
      continue;
    }
    ASSERT_EQ(app_parse_args(argc, argv, &out), APP_CHAT);
    ASSERT_EQ(out.server, argv[1]);
    if (argc > 2) { ASSERT_EQ(out.nickname, argv[argc - 1]); }
  }
}

}  // namespace
