// The command line of varnel: argument forms, port conversion, the nickname handed on, and
// the safe form of a typed host name.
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

TEST(Args, SafeTextEscapesWhatCouldReachTheTerminalRaw) {
  struct safe_case {
    std::string in;
    std::string out;
  };
  const safe_case cases[] = {
      {"chat.example", "chat.example"},
      {"127.0.0.1", "127.0.0.1"},
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
      {"a\x1b[2Jb", "a\\x1B[2Jb"},
      {"\x7f\r\n", "\\x7F\\x0D\\x0A"},
      {"\xe6\x97\xa5\xe6\x9c\xac.jp", "\xe6\x97\xa5\xe6\x9c\xac.jp"},  // 日本.jp, valid UTF-8
      {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},                            // C1 CSI
      {"\x93\xE4", "\\x93\\xE4"},                                      // code page 932, not UTF-8
      {"\xc3", "\\xC3"},                                               // truncated
      {"\xc0\xaf", "\\xC0\\xAF"},                                      // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                             // surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                        // 😀
      {"%s%n", "%s%n"},
  };
  for (const safe_case& c : cases) {
    char out[64];
    EXPECT_EQ(app_safe_text(c.in.data(), c.in.size(), out, sizeof out), c.in.size());
    EXPECT_EQ(std::string(out), c.out);
  }
}

// A long text goes out in pieces that never split an escape or a character, and together
// they are the whole safe form.
TEST(Args, SafeTextInPieces) {
  std::string host;
  for (int i = 0; i < 100; ++i) host += "ab\x1b\xe6\x97\xa5";
  std::string whole;
  size_t at = 0;
  while (at < host.size()) {
    char piece[9];
    size_t done = app_safe_text(host.data() + at, host.size() - at, piece, sizeof piece);
    ASSERT_GT(done, 0u);
    ASSERT_LT(std::string(piece).size(), sizeof piece);
    whole += piece;
    at += done;
  }
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "ab\\x1B\xe6\x97\xa5";
  EXPECT_EQ(whole, expected);
  char tiny[1];
  EXPECT_EQ(app_safe_text("abc", 3, tiny, 1), 0u);
  EXPECT_EQ(tiny[0], 0);
}

// Random arguments: no fault under the sanitizers, results within their bounds, and the
// safe form never holds a control byte.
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
    char safe[40];
    size_t done = app_safe_text(a[0].data(), a[0].size(), safe, sizeof safe);
    ASSERT_LE(done, a[0].size());
    for (const char* p = safe; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      ASSERT_TRUE(c >= 0x20 && c != 0x7F) << static_cast<int>(c);
    }
  }
}

}  // namespace
