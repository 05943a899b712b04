// Code page 932 tables: which codes are printable characters, which Unicode characters
// they are, and which code a typed Unicode character becomes.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "text/cp932.h"

namespace {

std::string hex(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

TEST(Cp932, OneByteCodes) {
  struct { uint8_t b; char32_t want; } cases[] = {
      {0x20, U' '}, {0x41, U'A'}, {0x5C, U'\\'}, {0x7E, U'~'},
      {0xA1, U'\uFF61'}, {0xB1, U'\uFF71'} /* ｱ */, {0xDF, U'\uFF9F'},
      // Not printable on their own: controls, DEL, vendor bytes, lead bytes.
      {0x00, 0}, {0x07, 0}, {0x1B, 0}, {0x1F, 0}, {0x7F, 0}, {0x80, 0}, {0xA0, 0},
      {0xFD, 0}, {0xFE, 0}, {0xFF, 0}, {0x81, 0}, {0x9F, 0}, {0xE0, 0}, {0xFC, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cp932_single(c.b), c.want) << hex(c.b);
}

TEST(Cp932, DoubleByteCodes) {
  struct { uint8_t lead, trail; char32_t want; } cases[] = {
      {0x93, 0xE4, U'\u8B0E'},  // 謎
      {0x95, 0x5C, U'\u8868'},  // 表: trail 0x5C belongs to the character
      {0x83, 0x5C, U'\u30BD'},  // ソ
      {0x83, 0x7C, U'\u30DD'},  // ポ: trail 0x7C likewise
      {0x82, 0xA0, U'\u3042'},  // あ
      {0x81, 0x40, U'\u3000'},  // ideographic space
      {0x81, 0x60, U'\uFF5E'},  // ～
      {0x87, 0x40, U'\u2460'},  // ① (NEC special)
      {0xFA, 0x40, U'\u2170'},  // ⅰ (IBM extension)
      {0xFC, 0x4B, U'\u9ED1'},  // the last assigned code
      // The user-defined area: private-use characters, 188 to a lead byte.
      {0xF0, 0x40, U'\uE000'}, {0xF0, 0x80, U'\uE03F'}, {0xF1, 0x40, U'\uE0BC'}, {0xF9, 0xFC, U'\uE757'},
      // Not printable: invalid trails, unassigned pairs.
      {0x81, 0x7F, 0}, {0x81, 0xFD, 0}, {0x81, 0x3F, 0}, {0x83, 0xD9, 0},
      {0xF0, 0x7F, 0}, {0xF9, 0xFD, 0}, {0x85, 0x40, 0}, {0xFC, 0x4C, 0},
      // Not a lead byte at all.
      {0x41, 0x41, 0}, {0xA0, 0x40, 0}, {0xFD, 0x40, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cp932_double(c.lead, c.trail), c.want) << hex(c.lead << 8 | c.trail);
}

// The fast pairing answers exactly as its definition over every pair of bytes: a lead byte
// and a byte that makes a character with it.
TEST(Cp932, PairsAreExactlyTheLeadBytesWithATrailThatMakesACharacter) {
  int pairs = 0;
  for (int code = 0; code < 65536; ++code) {
    const uint8_t lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
    const bool defined = cp932_is_lead(lead) && cp932_double(lead, trail) != 0;
    ASSERT_EQ(cp932_pairs(lead, trail), defined) << hex(code);
    pairs += defined ? 1 : 0;
  }
  EXPECT_GT(pairs, 7000);  // the tables were built: JIS X 0208, the vendor rows, user-defined
}

// Private use is a character only in the user-defined area (U+E000-U+E757 for 0xF040-0xF9FC).
TEST(Cp932, NoCodeIsAControlOrPrivateUseOutsideTheUserDefinedArea) {
  auto bad = [](char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF) || c == 0xFFFD;
  };
  auto user_defined = [](int l, int t, char32_t c) {
    return l >= 0xF0 && l <= 0xF9 && c >= 0xE000 && c <= 0xE757 &&
           c == 0xE000 + static_cast<char32_t>((l - 0xF0) * 188 + (t < 0x80 ? t - 0x40 : t - 0x41));
  };
  for (int b = 0; b < 256; ++b) {
    char32_t c = cp932_single(static_cast<uint8_t>(b));
    if (c) { EXPECT_FALSE(bad(c)) << hex(b); }
  }
  for (int l = 0; l < 256; ++l)
    for (int t = 0; t < 256; ++t) {
      char32_t c = cp932_double(static_cast<uint8_t>(l), static_cast<uint8_t>(t));
      if (c) { EXPECT_TRUE(!bad(c) || user_defined(l, t, c)) << hex(l << 8 | t); }
    }
}

TEST(Cp932, FromUnicode) {
  struct { char32_t c; uint16_t want; } cases[] = {
      {U'A', 0x41}, {U'\\', 0x5C}, {U'\uFF71', 0xB1},
      {U'\u8B0E', 0x93E4}, {U'\u8868', 0x955C}, {U'\u30BD', 0x835C},
      {U'\uFF5E', 0x8160}, {U'\u2225', 0x8161}, {U'\uFF0D', 0x817C},
      {U'\uFFE0', 0x8191}, {U'\uFFE1', 0x8192}, {U'\uFFE2', 0x81CA}, {U'\u2015', 0x815C},
      // The JIS forms input methods send.
      {U'\u301C', 0x8160}, {U'\u2016', 0x8161}, {U'\u2212', 0x817C}, {U'\u00A2', 0x8191},
      {U'\u00A3', 0x8192}, {U'\u00AC', 0x81CA}, {U'\u2014', 0x815C},
      // Duplicates take iconv's choice: ∵ is 81E6 (also 879A, FA5B).
      {U'\u2235', 0x81E6}, {U'\u2460', 0x8740},
      // ASCII controls are their own codes; nothing else without a character has one.
      {U'\t', 0x09}, {U'\x1b', 0x1B}, {U'\x7f', 0x7F},
      {U'\u20AC', 0}, {U'\u00FC', 0}, {U'\U0001F600', 0}, {U'\u0301', 0},
      {U'\u0085', 0}, {U'\uE758', 0}, {U'\uF8F0', 0}, {U'\uFFFD', 0}, {0, 0}, {0x110000, 0},
      // The user-defined area.
      {U'\uE000', 0xF040}, {U'\uE757', 0xF9FC},
  };
  for (const auto& c : cases) EXPECT_EQ(cp932_from_unicode(c.c), c.want) << hex(static_cast<int>(c.c));
}

// Every code the reverse table gives converts forward to the same character, apart from
// the JIS forms and the controls, which have their own entries.
TEST(Cp932, FromUnicodeRoundTrips) {
  for (char32_t c = 0x20; c <= 0xFFFF; ++c) {
    uint16_t code = cp932_from_unicode(c);
    if (code == 0 || c == 0x7F) continue;
    if (c == 0x301C || c == 0x2016 || c == 0x2212 || c == 0xA2 || c == 0xA3 || c == 0xAC ||
        c == 0x2014)
      continue;
    char32_t back = code < 0x100 ? cp932_single(static_cast<uint8_t>(code))
                                 : cp932_double(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
    EXPECT_EQ(back, c) << hex(static_cast<int>(c));
  }
  // And every printable code's character has a code.
  for (int l = 0x81; l <= 0xFC; ++l)
    for (int t = 0x40; t <= 0xFC; ++t) {
      char32_t c = cp932_double(static_cast<uint8_t>(l), static_cast<uint8_t>(t));
      if (c) { EXPECT_NE(cp932_from_unicode(c), 0) << hex(l << 8 | t); }
    }
}

// A copy into a buffer of `size` bytes keeps the longest start that fits with its NUL and
// never splits a double-byte character; the buffer's other bytes stay untouched.
TEST(Cp932, CopyCutsBetweenCharacters) {
  std::string kanji;  // 謎 repeated: 254 ends a character, 255 would split one
  while (kanji.size() < 300) kanji += "\x93\xE4";
  const std::string odd = "x" + kanji;                   // characters end at odd offsets
  const std::string lone = std::string(254, 'a') + "\x93";  // ends in a lead byte: fits
  struct copy_case {
    std::string text;
    size_t size;
    size_t kept;
  };
  const copy_case cases[] = {
      {std::string(1000, 'n'), 256, 255},
      {std::string(255, 'a'), 256, 255},
      {kanji, 256, 254},
      {odd, 256, 255},
      {lone, 256, 255},
      {std::string(254, 'a') + "\x93\xE4", 256, 254},
      {std::string(253, 'a') + "\x93\xE4" + "b", 256, 255},
      {"\x93\xE4", 2, 0},   // one byte of room: the character does not fit
      {"\x93\xE4", 3, 2},
      {"a\x93\xE4", 3, 1},
      {"abc", 1, 0},        // room for the NUL only
      {"", 8, 0},
  };
  for (const copy_case& c : cases) {
    std::vector<char> dest(c.size + 4, '#');
    EXPECT_EQ(cp932_copy(dest.data(), c.size, c.text.c_str()), c.kept) << c.text.size() << "/" << c.size;
    EXPECT_EQ(std::string(dest.data()), c.text.substr(0, c.kept)) << c.text.size() << "/" << c.size;
    for (size_t i = c.size; i < dest.size(); ++i) EXPECT_EQ(dest[i], '#') << "byte " << i << " written";
  }
  char none[1] = {'#'};
  EXPECT_EQ(cp932_copy(none, 0, "abc"), 0u);
  EXPECT_EQ(none[0], '#');
  char empty[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(cp932_copy(empty, sizeof empty, nullptr), 0u);
  EXPECT_EQ(empty[0], 0);
}

// The tables against iconv asked code by code, the plain way: every one-byte code and every
// lead x trail pair converted alone, and the reverse entry of every character the forward
// tables hold converted back alone and kept when it converts forward to the same character.
namespace reference {

iconv_t open_or_fail(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
  return cd;
}

char32_t forward(iconv_t cd, const uint8_t* bytes, size_t len) {
  char in_buf[2] = {static_cast<char>(bytes[0]), static_cast<char>(len > 1 ? bytes[1] : 0)};
  unsigned char out_buf[16];
  char* in = in_buf;
  char* out = reinterpret_cast<char*>(out_buf);
  size_t in_left = len, out_left = sizeof out_buf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t r = iconv(cd, &in, &in_left, &out, &out_left);
  if (r == static_cast<size_t>(-1) || in_left != 0 || sizeof out_buf - out_left != 4) return 0;
  return static_cast<char32_t>(out_buf[0] | out_buf[1] << 8 | out_buf[2] << 16 |
                               static_cast<uint32_t>(out_buf[3]) << 24);
}

uint16_t back(iconv_t cd, char32_t c) {
  unsigned char in_buf[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                             static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
  unsigned char out_buf[8];
  char* in = reinterpret_cast<char*>(in_buf);
  char* out = reinterpret_cast<char*>(out_buf);
  size_t in_left = sizeof in_buf, out_left = sizeof out_buf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t r = iconv(cd, &in, &in_left, &out, &out_left);
  if (r == static_cast<size_t>(-1) || in_left != 0) return 0;
  size_t n = sizeof out_buf - out_left;
  if (n == 1) return out_buf[0];
  if (n == 2) return static_cast<uint16_t>(out_buf[0] << 8 | out_buf[1]);
  return 0;
}

bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  return c != 0xFFFD && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

bool printable_pair(char32_t c) { return printable(c) || (c >= 0xE000 && c <= 0xE757); }

}  // namespace reference

TEST(Cp932, TablesMatchIconvCodeByCode) {
  iconv_t forth = reference::open_or_fail("UTF-32LE", "CP932");
  iconv_t back = reference::open_or_fail("CP932", "UTF-32LE");
  std::vector<char32_t> single(256, 0), pair(65536, 0);
  for (int b = 0; b < 256; ++b) {
    uint8_t byte = static_cast<uint8_t>(b);
    if (cp932_is_lead(byte)) continue;
    char32_t c = reference::forward(forth, &byte, 1);
    single[b] = reference::printable(c) ? c : 0;
    EXPECT_EQ(cp932_single(byte), single[b]) << hex(b);
  }
  for (int code = 0; code < 65536; ++code) {
    uint8_t bytes[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    if (cp932_is_lead(bytes[0]) && cp932_is_trail(bytes[1])) {
      char32_t c = reference::forward(forth, bytes, 2);
      pair[code] = reference::printable_pair(c) ? c : 0;
    }
    ASSERT_EQ(cp932_double(bytes[0], bytes[1]), pair[code]) << hex(code);
  }
  // The reverse entries, in the order the codes come, the first code that settles one wins.
  std::vector<uint16_t> reverse(65536, 0);
  auto settle = [&](char32_t c) {
    if (c == 0 || c > 0xFFFF || reverse[c] != 0) return;
    uint16_t code = reference::back(back, c);
    if (code != 0 && (code < 0x100 ? single[code] : pair[code]) == c) reverse[c] = code;
  };
  for (int b = 0; b < 256; ++b) settle(single[b]);
  for (int code = 0; code < 65536; ++code) settle(pair[code]);
  for (char32_t c = 1; c < 0x20; ++c) reverse[c] = static_cast<uint16_t>(c);
  reverse[0x7F] = 0x7F;
  const std::pair<char32_t, uint16_t> jis_forms[] = {
      {0x301C, 0x8160}, {0x2016, 0x8161}, {0x2212, 0x817C}, {0x00A2, 0x8191},
      {0x00A3, 0x8192}, {0x00AC, 0x81CA}, {0x2014, 0x815C},
  };
  for (const auto& [c, code] : jis_forms)
    if (reverse[c] == 0) reverse[c] = code;
  for (char32_t c = 0; c <= 0xFFFF; ++c) ASSERT_EQ(cp932_from_unicode(c), reverse[c]) << hex(static_cast<int>(c));
  iconv_close(forth);
  iconv_close(back);
}

}  // namespace
