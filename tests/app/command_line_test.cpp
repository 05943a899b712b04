// The command line in code page 932: which arguments are converted, which pass byte for
// byte, which are refused and how, and the converted vector main is handed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

TEST(CommandLine, EachArgument) {
  struct arg_case {
    const char* name;
    std::string in;
    bool ok;
    std::string out;    // the argument afterwards
    char32_t missing;   // when refused
  };
  const arg_case cases[] = {
      {"ascii is both", "alice 127.0.0.1 %s", true, "alice 127.0.0.1 %s", 0},
      {"empty", "", true, "", 0},
      {"utf-8 kana", "\xE3\x82\xA2\xE3\x83\xAA\xE3\x82\xB9", true, "\x83\x41\x83\x8A\x83\x58", 0},  // アリス
      {"utf-8 kanji with trail 0x5C", "\xE8\xA1\xA8x", true, "\x95\x5Cx", 0},                    // 表
      {"half-width katakana", "\xEF\xBD\xB1", true, "\xB1", 0},                                  // ｱ
      {"the JIS wave dash, as the keyboard takes it", "\xE3\x80\x9C", true, "\x81\x60", 0},
      {"the JIS minus sign", "\xE2\x88\x92", true, "\x81\x7C", 0},
      {"user-defined area", "\xEE\x80\x80", true, "\xF0\x40", 0},
      {"raw code page 932 passes", "\x83\x41\x83\x8A\x83\x58", true, "\x83\x41\x83\x8A\x83\x58", 0},
      {"raw kanji passes", "\x93\xE4\x93\xE4", true, "\x93\xE4\x93\xE4", 0},
      {"utf-8 then a stray byte: not utf-8", "\xE3\x82\xA2\xFF", true, "\xE3\x82\xA2\xFF", 0},
      {"cut inside a character: not utf-8", "a\xE3\x82", true, "a\xE3\x82", 0},
      {"overlong form: not utf-8", "\xC0\xAF", true, "\xC0\xAF", 0},
      {"a character code page 932 lacks", "name\xE2\x82\xAC", false, "name\xE2\x82\xAC", 0x20AC},  // €
      {"the first one is named", "\xC3\xBC\xE2\x82\xAC", false, "\xC3\xBC\xE2\x82\xAC", 0xFC},     // ü€
      {"outside the BMP", "\xF0\x9F\x98\x80", false, "\xF0\x9F\x98\x80", 0x1F600},
      {"a C1 control", "a\xC2\x85", false, "a\xC2\x85", 0x85},
      // Raw bytes that happen to be valid UTF-8 are read as UTF-8: half-width ﾃｽ is ý.
      {"raw code page 932 that is valid utf-8", "\xC3\xBD", false, "\xC3\xBD", 0xFD},
  };
  for (const arg_case& c : cases) {
    std::vector<char> buf(c.in.begin(), c.in.end());
    buf.push_back(0);
    char32_t missing = 0;
    EXPECT_EQ(command_line_convert_one(buf.data(), &missing), c.ok) << c.name;
    EXPECT_EQ(std::string(buf.data()), c.out) << c.name;
    if (!c.ok) { EXPECT_EQ(missing, c.missing) << c.name; }
  }
}

struct argv_of {
  std::vector<std::string> texts;
  std::vector<char*> argv;
  explicit argv_of(std::vector<std::string> t) : texts(std::move(t)) {
    for (std::string& s : texts) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(texts.size()); }
};

TEST(CommandLine, TheConvertedVector) {
  argv_of a({"./varnel", "127.0.0.1", "3155", "\xE3\x82\xA2\xE3\x83\xAA\xE3\x82\xB9"});
  char** converted = nullptr;
  command_line_fault fault;
  ASSERT_EQ(command_line_convert(a.argc(), a.argv.data(), &converted, &fault), 0);
  EXPECT_EQ(converted[0], a.argv[0]);  // the program's name as it is
  EXPECT_STREQ(converted[1], "127.0.0.1");
  EXPECT_STREQ(converted[2], "3155");
  EXPECT_STREQ(converted[3], "\x83\x41\x83\x8A\x83\x58");
  EXPECT_EQ(converted[4], nullptr);
  EXPECT_EQ(a.texts[3], "\xE3\x82\xA2\xE3\x83\xAA\xE3\x82\xB9");  // argv itself is left alone

  // A second call replaces the first's storage; the program name alone is fine too.
  argv_of only({"varnel"});
  ASSERT_EQ(command_line_convert(only.argc(), only.argv.data(), &converted, &fault), 0);
  EXPECT_EQ(converted[0], only.argv[0]);
  EXPECT_EQ(converted[1], nullptr);
}

TEST(CommandLine, TheFirstArgumentThatCannotBeConvertedIsNamed) {
  argv_of a({"varnel", "host", "x\xE2\x82\xACy\xC3\xBC", "\xF0\x9F\x98\x80"});
  char** converted = nullptr;
  command_line_fault fault;
  ASSERT_EQ(command_line_convert(a.argc(), a.argv.data(), &converted, &fault), -1);
  EXPECT_EQ(fault.argument, 2);
  EXPECT_EQ(fault.character, 0x20ACu);
}

}  // namespace
