// Filling the client's message templates: "(null)" for absent texts, server text copied and
// never interpreted, every result cut to its buffer; and a seeded random run under the
// sanitizers with buffers of exactly the given size.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chat/messages.h"

namespace {

std::string fill(const char* format, std::vector<const char*> texts, int16_t size = 200) {
  std::vector<char> dest(static_cast<size_t>(size), '#');
  int16_t length = format_message(dest.data(), size, format, texts.data(),
                                  static_cast<int16_t>(texts.size()));
  std::string out(dest.data());
  EXPECT_EQ(static_cast<size_t>(length), out.size());
  return out;
}

TEST(MessageFormat, FillsTemplates) {
  struct row {
    const char* format;
    std::vector<const char*> texts;
    int16_t size;
    std::string expected;
  };
  const std::vector<row> rows = {
      {"*** %s", {"hello"}, 200, "*** hello"},
      {"*** %s", {nullptr}, 200, "*** (null)"},
      {"[%s] %s", {"me", nullptr}, 200, "[me] (null)"},
      {"[%s] %s", {nullptr, nullptr}, 200, "[(null)] (null)"},
      {"[%s] %s", {"a"}, 200, "[a] (null)"},
      {"Unkown %s", {""}, 200, "Unkown "},
      {"no directive", {"x"}, 200, "no directive"},
      {"100%", {}, 200, "100%"},
      {"%d %x %%s", {"t"}, 200, "%d %x %t"},
      {"[%s] %s", {"%s%n%x", "%9999999d%s"}, 200, "[%s%n%x] %9999999d%s"},
      {"*** %s", {"\x93\xE4\r"}, 200, "*** \x93\xE4\r"},
      {"*** %s", {"abcdef"}, 8, "*** abc"},
      {"*** %s", {"abcdef"}, 4, "***"},
      {"[%s] %s", {"abc", "def"}, 1, ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(fill(r.format, r.texts, r.size), r.expected) << r.format << " size " << r.size;
  }
}

TEST(MessageFormat, LongestFrameTextFitsWhole) {
  // A NAME frame can carry two lines of together nearly a whole receive buffer.
  std::string old_name(500, 'o');
  std::string new_name(518, 'n');
  std::vector<char> dest(MESSAGE_TEXT_SIZE);
  const char* texts[] = {old_name.c_str(), new_name.c_str()};
  const char* format = "*** %s \x82\xB3\x82\xF1\x82\xAA\x96\xBC\x91O\x82\xF0 %s \x82\xC9\x95\xCF\x8DX";
  int16_t length = format_message(dest.data(), MESSAGE_TEXT_SIZE, format, texts, 2);
  EXPECT_EQ(static_cast<size_t>(length), std::string(format).size() - 4 + 1018);
  EXPECT_NE(std::string(dest.data()).find(new_name), std::string::npos);
}

TEST(MessageFormat, SeededRandomTemplatesAndTexts) {
  std::mt19937 random(4112);
  const char pieces[] = {'%', 's', 'a', '\x82', '\xFF', ' ', 'd', 'n'};
  auto random_text = [&](size_t max) {
    std::string s;
    size_t n = random() % (max + 1);
    for (size_t i = 0; i < n; ++i) s += pieces[random() % sizeof pieces];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string format = random_text(12);
    std::string a = random_text(30), b = random_text(30);
    const char* texts[] = {random() % 4 == 0 ? nullptr : a.c_str(),
                           random() % 4 == 0 ? nullptr : b.c_str()};
    int16_t count = static_cast<int16_t>(random() % 3);
    int16_t size = static_cast<int16_t>(1 + random() % 80);
    // Exactly `size` bytes on the heap: any write past them is caught.
    std::unique_ptr<char[]> dest(new char[static_cast<size_t>(size)]);
    int16_t length = format_message(dest.get(), size, format.c_str(), texts, count);

    std::string expected;
    int16_t used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
      if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
        const char* t = used < count ? texts[used] : nullptr;
        ++used;
        expected += t != nullptr ? t : "(null)";
        ++i;
      } else {
        expected += format[i];
      }
    }
    expected = expected.substr(0, static_cast<size_t>(size - 1));
    ASSERT_EQ(std::string(dest.get(), static_cast<size_t>(length)), expected) << "round " << round;
    ASSERT_EQ(dest[static_cast<size_t>(length)], '\0');
  }
}

}  // namespace
