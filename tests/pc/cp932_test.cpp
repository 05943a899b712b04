// Code page 932 tables: which codes are printable characters, which Unicode characters
// they are, and which code a typed Unicode character becomes.
#include <gtest/gtest.h>

#include <cstdio>

#include "pc/cp932.h"

namespace {

std::string hex(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

TEST(Cp932, InitIsRepeatable) {
  EXPECT_EQ(cp932_init(), 0);
  EXPECT_EQ(cp932_init(), 0);
  EXPECT_EQ(cp932_single('A'), U'A');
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
      // Not printable: invalid trails, unassigned pairs, the user-defined area.
      {0x81, 0x7F, 0}, {0x81, 0xFD, 0}, {0x81, 0x3F, 0}, {0x83, 0xD9, 0},
      {0xF0, 0x40, 0}, {0xF9, 0xFC, 0}, {0x85, 0x40, 0}, {0xFC, 0x4C, 0},
      // Not a lead byte at all.
      {0x41, 0x41, 0}, {0xA0, 0x40, 0}, {0xFD, 0x40, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cp932_double(c.lead, c.trail), c.want) << hex(c.lead << 8 | c.trail);
}

TEST(Cp932, NoPrintableCodeIsAControlOrPrivateUse) {
  auto bad = [](char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF) || c == 0xFFFD;
  };
  for (int b = 0; b < 256; ++b) {
    char32_t c = cp932_single(static_cast<uint8_t>(b));
    if (c) { EXPECT_FALSE(bad(c)) << hex(b); }
  }
  for (int l = 0; l < 256; ++l)
    for (int t = 0; t < 256; ++t) {
      char32_t c = cp932_double(static_cast<uint8_t>(l), static_cast<uint8_t>(t));
      if (c) { EXPECT_FALSE(bad(c)) << hex(l << 8 | t); }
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
      {U'\u0085', 0}, {U'\uE000', 0}, {U'\uFFFD', 0}, {0, 0}, {0x110000, 0},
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

}  // namespace
