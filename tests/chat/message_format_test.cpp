// Filling the client's message templates: "(null)" for absent texts, server text copied and
// never interpreted, a text's incomplete last character paired with nothing around it, every
// result cut to its buffer; and a seeded random run under the sanitizers with buffers of
// exactly the given size.
#include <gtest/gtest.h>

#include <memory>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chat/messages.h"
#include "text/cp932.h"
#include "text/render.h"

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

// What the screen shows of code page 932 bytes (UTF-8, substitutes for what is no character).
std::string shown(const std::string& bytes) {
  std::string out(bytes.size() * 3 + 1, '\0');
  out.resize(render_text_utf8(bytes.data(), bytes.size(), out.data(), out.size()));
  return out;
}

// A text whose last character lacks its trail (a nickname ending in a lead byte) shows as
// its substitute and never takes the template's next byte, nor the next text's first, as
// its trail: the screen shows each piece of the template and each text as it shows them alone.
TEST(MessageFormat, AnIncompleteLastCharacterPairsWithNothingAround) {
  const std::string lone = std::string(1, static_cast<char>(FORMAT_LONE_LEAD));
  const char* const name_change = "*** %s \x82\xB3\x82\xF1\x82\xAA\x96\xBC\x91O\x82\xF0 %s \x82\xC9";
  struct row {
    const char* format;
    std::vector<const char*> texts;
    std::string expected;  // the bytes formatted
  };
  const std::vector<row> rows = {
      // 0x9B before "3" pairs with nothing; the 0x8E at the end would have taken "]".
      {"[%s] %s", {"\x9b" "31m\x8e", "hello"}, "[\x9b" "31m" + lone + "] hello"},
      {"[%s] %s", {"ab\x93\xE4\x93", "x"}, "[ab\x93\xE4" + lone + "] x"},
      {"[%s] %s", {"\x83\xD9\x81", "x"}, "[\x83\xD9" + lone + "] x"},  // after an unassigned pair
      {"[%s] %s", {"\x81\x7F\x9F", "x"}, "[\x81\x7F" + lone + "] x"},  // after an invalid pair
      {"[%s] %s", {"\x81\x81", "x"}, "[\x81\x81] x"},                   // a whole character stays
      {"[%s] %s", {"\x93\xE4\x81", "\x81"}, "[\x93\xE4" + lone + "] " + lone},
      {"%s%s", {"\x93", "\x40"}, lone + "\x40"},                          // texts never pair either
      {name_change, {"\xE0", "\xFC"}, "*** " + lone + " \x82\xB3\x82\xF1\x82\xAA\x96\xBC\x91O\x82\xF0 " + lone + " \x82\xC9"},
  };
  for (const row& r : rows) {
    std::vector<char> dest(200, '#');
    format_message(dest.data(), 200, r.format, r.texts.data(), static_cast<int>(r.texts.size()));
    const std::string got(dest.data());
    EXPECT_EQ(got, r.expected) << r.format;
    // The screen: the template's pieces and the texts, each shown on its own.
    std::string pieces;
    size_t used = 0;
    for (const char* p = r.format; *p != '\0';) {
      const char* directive = std::strstr(p, "%s");
      const char* stop = directive != nullptr ? directive : p + std::strlen(p);
      pieces += shown(std::string(p, stop));
      if (directive == nullptr) break;
      pieces += shown(used < r.texts.size() ? r.texts[used] : "(null)");
      ++used;
      p = directive + 2;
    }
    EXPECT_EQ(shown(got), pieces) << r.format;
  }
  // Cut by the buffer inside a character: nothing follows it, the bytes stay as they came.
  std::vector<char> small(5, '#');
  const char* texts[] = {"ab\x93\xE4"};
  EXPECT_EQ(format_message(small.data(), 5, "[%s]", texts, 1), 4);
  EXPECT_EQ(std::string(small.data()), "[ab\x93");
}

// A filled text's last byte becomes FORMAT_LONE_LEAD exactly when the text, walked from its
// start by the definition of pairing (a lead byte with the next when they make a
// character), ends on a lead byte: random texts thick with lead bytes, trails, unassigned
// and invalid pairs.
TEST(MessageFormat, TheLoneLeadIsWhereTheWalkOfTheTextEndsOnALeadByte) {
  std::mt19937 rng(1712);
  const uint8_t bytes[] = {0x81, 0x82, 0x83, 0x85, 0x93, 0x9F, 0xE0, 0xEA, 0xF0, 0xFC, 0x40,
                           0x5C, 0x7C, 0x7F, 0x80, 0xA0, 0xD9, 0xE4, 0xFD, 0xFF, 'a', '#'};
  std::vector<char> dest(MESSAGE_TEXT_SIZE);
  for (int round = 0; round < 50000; ++round) {
    std::string text(1 + rng() % 300, ' ');
    for (char& b : text) b = static_cast<char>(rng() % 4 != 0 ? bytes[rng() % sizeof bytes] : 1 + rng() % 255);
    size_t at = 0;
    while (at + 1 < text.size()) {
      const uint8_t b = static_cast<uint8_t>(text[at]), next = static_cast<uint8_t>(text[at + 1]);
      at += cp932_is_lead(b) && cp932_double(b, next) != 0 ? 2 : 1;
    }
    std::string expected = "[" + text + "]";
    if (at + 1 == text.size() && cp932_is_lead(static_cast<uint8_t>(text[at])))
      expected[text.size()] = static_cast<char>(FORMAT_LONE_LEAD);
    const char* texts[] = {text.c_str()};
    const int16_t length = format_message(dest.data(), MESSAGE_TEXT_SIZE, "[%s]", texts, 1);
    ASSERT_EQ(std::string(dest.data(), static_cast<size_t>(length)), expected) << "round " << round;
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
        std::string text = t != nullptr ? t : "(null)";
        // Walked as the screen pairs bytes: a last step on a lead byte is incomplete.
        size_t at = 0;
        while (at + 1 < text.size())
          at += render_next(static_cast<uint8_t>(text[at]), static_cast<uint8_t>(text[at + 1])).bytes;
        if (at + 1 == text.size() && cp932_is_lead(static_cast<uint8_t>(text[at]))) {
          text[at] = static_cast<char>(FORMAT_LONE_LEAD);
        }
        // A text the buffer cuts keeps its bytes: nothing of the template follows it.
        const size_t limit = static_cast<size_t>(size - 1);
        const size_t room = limit > expected.size() ? limit - expected.size() : 0;
        if (room < text.size()) text = t != nullptr ? t : "(null)";
        expected += text;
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
