// The command line of varnel: argument forms, port conversion, the nickname handed on.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/args.h"

namespace {

struct parse_case {
  std::vector<std::string> args;  // after the program name
  int16_t result;
  uint16_t port;
  std::string nickname;
};

TEST(Args, FormsAndPorts) {
  const std::string kanji = "\x93\xE4";  // 謎
  const parse_case cases[] = {
      {{"host"}, 0, 3155, kanji},
      {{"host", "4000"}, 0, 3155, "4000"},  // two arguments: the second is the name, never a port
      {{"host", "4000", "alice"}, 0, 4000, "alice"},
      {{"host", "70000", "alice"}, 0, 4464, "alice"},
      {{"host", "-1", "alice"}, 0, 65535, "alice"},
      {{"host", "12ab", "alice"}, 0, 12, "alice"},
      {{"host", "abc", "alice"}, 0, 0, "alice"},
      {{"host", " +80", "alice"}, 0, 80, "alice"},
      {{"host", "\t\n-0", "alice"}, 0, 0, "alice"},
      {{"host", "65536", "alice"}, 0, 0, "alice"},
      {{"host", "80x", "alice"}, 0, 80, "alice"},
      {{"host", "", "alice"}, 0, 0, "alice"},
      {{"host", "+-5", "alice"}, 0, 0, "alice"},   // one sign only
      {{"host", "- 5", "alice"}, 0, 0, "alice"},   // no blank after the sign
      // 12345678901234567890 mod 2^32 = 3944680146 = 0xEB1F0AD2
      {{"host", "12345678901234567890", "alice"}, 0, 0x0AD2, "alice"},
      {{"host", "-12345678901234567890", "alice"}, 0, static_cast<uint16_t>(0x10000 - 0x0AD2), "alice"},
      {{"host", "4294967296", "alice"}, 0, 0, "alice"},  // 2^32 wraps to 0
      {{"host", "2147483648", "alice"}, 0, 0, "alice"},  // past the signed range: wraps, no fault
      {{"host", "3155", ""}, 0, 3155, ""},
      {{"host", "3155", "%n%s"}, 0, 3155, "%n%s"},
      {{"host", "1", "\x82\xA0\x82"}, 0, 1, "\x82\xA0\x82"},  // passed byte for byte
      {{}, -1, 3155, ""},
      {{"a", "1", "b", "c"}, -1, 3155, ""},
  };
  for (const parse_case& c : cases) {
    std::vector<const char*> argv{"varnel"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    app_args out;
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back() + " / " + std::to_string(c.args.size()));
    ASSERT_EQ(app_parse_args(static_cast<int>(argv.size()), argv.data(), &out), c.result);
    if (c.result != 0) continue;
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
    ASSERT_EQ(app_parse_args(3, argv, &out), 0);
    EXPECT_EQ(out.nickname, argv[2]);
  }
}

// Random arguments: no fault under the sanitizers, and the texts are the arguments.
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
    ASSERT_EQ(app_parse_args(argc, argv, &out), 0);
    ASSERT_EQ(out.server, argv[1]);
    if (argc > 2) { ASSERT_EQ(out.nickname, argv[argc - 1]); }
  }
}

}  // namespace
