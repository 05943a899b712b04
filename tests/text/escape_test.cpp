// The visible forms of bytes: \xNN for one byte, and texts with every byte that is not a
// printable UTF-8 character escaped, in pieces that never split an escape or a character.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "text/escape.h"

namespace {

TEST(Escape, Byte) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x00, "\\x00"}, {0x1B, "\\x1B"}, {0x7F, "\\x7F"}, {0x93, "\\x93"}, {0xFF, "\\xFF"}, {'A', "\\x41"},
  };
  for (const auto& [b, want] : cases) {
    char out[ESCAPE_BYTE_SIZE] = {'#', '#', '#', '#', '#'};
    EXPECT_EQ(escape_byte(b, out), 4u);
    EXPECT_STREQ(out, want);
  }
}

TEST(Escape, TextEscapesWhatCouldReachTheTerminalRaw) {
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
      {std::string("a\0b", 3), "a\\x00b"},
      {"\xe6\x97", "\\xE6\\x97"},                                       // ends inside a character
  };
  for (const safe_case& c : cases) {
    char out[64];
    EXPECT_EQ(escape_text(c.in.data(), c.in.size(), out, sizeof out), c.in.size());
    EXPECT_EQ(std::string(out), c.out);
  }
}

// A long text goes out in pieces that never split an escape or a character, and together
// they are the whole safe form.
TEST(Escape, TextInPieces) {
  std::string host;
  for (int i = 0; i < 100; ++i) host += "ab\x1b\xe6\x97\xa5";
  std::string whole;
  size_t at = 0;
  while (at < host.size()) {
    char piece[9];
    size_t done = escape_text(host.data() + at, host.size() - at, piece, sizeof piece);
    ASSERT_GT(done, 0u);
    ASSERT_LT(std::string(piece).size(), sizeof piece);
    whole += piece;
    at += done;
  }
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "ab\\x1B\xe6\x97\xa5";
  EXPECT_EQ(whole, expected);
  char tiny[1];
  EXPECT_EQ(escape_text("abc", 3, tiny, 1), 0u);
  EXPECT_EQ(tiny[0], 0);
}

// Random texts: the safe form never holds a control byte, and what is written is bounded.
TEST(Escape, RandomText) {
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string text;
    size_t n = rng() % 300;
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(rng()));
    char safe[40];
    size_t done = escape_text(text.data(), text.size(), safe, sizeof safe);
    ASSERT_LE(done, text.size());
    ASSERT_LT(std::string(safe).size(), sizeof safe);
    for (const char* p = safe; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      ASSERT_TRUE(c >= 0x20 && c != 0x7F) << static_cast<int>(c);
    }
  }
}

}  // namespace
