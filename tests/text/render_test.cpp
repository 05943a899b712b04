// Cell rendering: what each kind of cell content becomes, where double-width characters
// fall, which attribute they carry, and that no byte sequence breaks the row's grid.
#include <gtest/gtest.h>

#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "text/cp932.h"
#include "text/render.h"
#include "tests/support/utf8_text.h"

namespace {

// Cells holding `bytes`, all with attribute `attr`.
std::vector<uint8_t> row_of(const std::string& bytes, uint8_t attr = 0x0F) {
  std::vector<uint8_t> cells;
  for (char b : bytes) {
    cells.push_back(static_cast<uint8_t>(b));
    cells.push_back(attr);
  }
  return cells;
}

struct rendered {
  std::string text;    // the glyphs drawn, right halves left out
  std::string widths;  // one digit a cell
};

rendered render(const std::vector<uint8_t>& cells) {
  int columns = static_cast<int>(cells.size() / 2);
  std::vector<render_glyph> out(static_cast<size_t>(columns));
  render_row(cells.data(), columns, out.data());
  rendered r;
  for (const render_glyph& g : out) {
    if (g.width != 0) r.text += utf8_of(g.ch);
    r.widths += static_cast<char>('0' + g.width);
  }
  return r;
}

TEST(Render, CellContents) {
  struct {
    const char* name;
    std::string bytes;
    std::string text;
    std::string widths;
  } cases[] = {
      {"empty cells", std::string(3, '\0'), "   ", "111"},
      {"ascii", "Ab~\\ |", "Ab~\\ |", "111111"},
      {"half-width katakana", "\xB1\xDF", "\uFF71\uFF9F", "11"},
      {"kanji over two cells", "\x93\xE4", "\u8B0E", "20"},
      {"trail 0x5C and 0x7C belong to the character", "\x95\x5C\x83\x5C\x83\x7C",
       "\u8868\u30BD\u30DD", "202020"},
      {"lead byte in the last column", "ab\x93", "ab\uFFFD", "111"},
      {"lead before an empty cell", std::string("\x93\0x", 3), "\uFFFD x", "111"},
      {"invalid trail 0x7F", "\x81\x7F", "\uFFFD\u2421", "11"},
      {"invalid trail 0xFD", "\x81\xFD", "\uFFFD\uFFFD", "11"},
      {"unassigned pair: the walk goes on at the trail", "\x83\xD9", "\uFFFD\uFF99", "11"},
      {"user-defined area: one character over both cells", "\xF0\x40\xF9\xFC", "\uE000 \uE757 ", "1111"},
      {"pairing from column 0", "\x81\x93\xE4", "\uFF05\uFFFD", "201"},
      {"lone bytes", "\x80\xA0\xFD\xFE\xFF", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", "11111"},
      {"controls", "\x01\x07\x08\x0A\x0D\x1B\x1F\x7F", "\u2401\u2407\u2408\u240A\u240D\u241B\u241F\u2421",
       "11111111"},
      {"escape sequences", "\x1b]0;t\x07\x1b[2J", "\u241B]0;t\u2407\u241B[2J", "1111111111"},
      {"ambiguous width: circle, reference mark, circled one", "\x81\x9B\x81\xA6\x87\x40",
       "\u25CB \u203B \u2460 ", "111111"},
      {"ambiguous width: Greek, Cyrillic, box drawing", "\x83\xBF\x84\x40\x84\x9F",
       "\u03B1 \u0410 \u2500 ", "111111"},
      {"full-width letter and ideographic space", "\x82\x60\x81\x40", "\uFF21\u3000", "2020"},
  };
  for (const auto& c : cases) {
    rendered r = render(row_of(c.bytes));
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.widths, c.widths) << c.name;
  }
}

TEST(Render, AttributesFollowTheirCells) {
  // 謎 with lead 0x1F and trail 0x9F attributes, then a substitute and a blank of their own.
  std::vector<uint8_t> cells = {0x93, 0x1F, 0xE4, 0x9F, 0x07, 0x4E, 0x00, 0x70, 0x81, 0x12, 0x9B, 0x34};
  std::vector<render_glyph> out(6);
  render_row(cells.data(), 6, out.data());
  uint8_t want[] = {0x1F, 0x1F, 0x4E, 0x70, 0x12, 0x12};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i].attr, want[i]) << "cell " << i;
  EXPECT_EQ(out[3].ch, U' ');
}

TEST(Render, Substitutes) {
  EXPECT_EQ(render_substitute(0), U' ');
  EXPECT_EQ(render_substitute(0x01), 0x2401u);
  EXPECT_EQ(render_substitute(0x1F), 0x241Fu);
  EXPECT_EQ(render_substitute(0x7F), 0x2421u);
  for (int b : {0x80, 0xA0, 0xFD, 0xFF, 0x81}) EXPECT_EQ(render_substitute(static_cast<uint8_t>(b)), 0xFFFDu);
}

// Random rows, biased to lead and trail bytes: nothing read or written out of bounds, every
// glyph drawable, and the drawn widths always fill the row exactly, cell for cell.
TEST(Render, RandomRowsKeepTheGrid) {
  std::mt19937 rng(20261220);
  const uint8_t interesting[] = {0x00, 0x1B, 0x7F, 0x80, 0x81, 0x83, 0x93, 0x9F, 0xA0, 0xE0,
                                 0xF0, 0xFC, 0xFD, 0xFF, 0x40, 0x5C, 0x7C, 0xE4, 0xD9, 0x9B};
  for (int iter = 0; iter < 20000; ++iter) {
    int columns = 1 + static_cast<int>(rng() % 255);
    std::vector<uint8_t> cells(static_cast<size_t>(columns) * 2);
    for (int i = 0; i < columns; ++i) {
      cells[i * 2] = (rng() % 2) ? interesting[rng() % sizeof interesting] : static_cast<uint8_t>(rng());
      cells[i * 2 + 1] = static_cast<uint8_t>(rng());
    }
    std::vector<render_glyph> out(static_cast<size_t>(columns));
    render_row(cells.data(), columns, out.data());
    for (int i = 0; i < columns; ++i) {
      const render_glyph& g = out[i];
      ASSERT_TRUE(g.width == 1 || g.width == 2 || g.width == 0) << iter << ":" << i;
      if (g.width == 0) {
        ASSERT_TRUE(i > 0 && out[i - 1].width == 2) << iter << ":" << i;
        continue;
      }
      ASSERT_FALSE(g.ch < 0x20 || (g.ch >= 0x7F && g.ch <= 0x9F)) << iter << ":" << i;
      ASSERT_EQ(wcwidth(static_cast<wchar_t>(g.ch)), g.width) << iter << ":" << i;
      if (g.width == 2) {
        ASSERT_LT(i + 1, columns);
        ASSERT_EQ(out[i + 1].width, 0);
        ASSERT_EQ(out[i + 1].attr, g.attr);
      } else {  // its own cell's, or the lead's for the blank after a narrow pair
        ASSERT_TRUE(g.attr == cells[i * 2 + 1] || (i > 0 && g.attr == cells[i * 2 - 1]));
      }
    }
  }
}

// Pairing by its definition: a lead byte with the next byte when they make a character.
bool pairs_by_definition(uint8_t b, int next) {
  return next >= 0 && cp932_is_lead(b) && cp932_double(b, static_cast<uint8_t>(next)) != 0;
}

// render_next takes two bytes exactly where they make a character, for every pair of bytes
// and for a byte at the end, and then shows that character.
TEST(Render, NextPairsExactlyTheBytesThatMakeACharacter) {
  for (int b = 0; b < 256; ++b) {
    for (int next = -1; next < 256; ++next) {  // -1: b ends its row or text
      const render_char c = render_next(static_cast<uint8_t>(b), next);
      const bool two = pairs_by_definition(static_cast<uint8_t>(b), next);
      ASSERT_EQ(c.bytes, two ? 2 : 1) << b << " " << next;
      if (two && c.width == 2) {
        ASSERT_EQ(c.ch, cp932_double(static_cast<uint8_t>(b), static_cast<uint8_t>(next)));
      }
    }
  }
}

// A history piece is the longest run of whole characters (walked from the start by the
// definition of pairing) that fits the row, at least one character: over random texts
// thick with lead bytes, trails, unassigned and invalid pairs, for every width of a row.
TEST(Render, PieceLengthIsTheLongestRunOfWholeCharactersThatFits) {
  std::mt19937 rng(20261221);
  const uint8_t interesting[] = {0x81, 0x82, 0x83, 0x85, 0x93, 0x9F, 0xE0, 0xEA, 0xF0, 0xFC, 0x40,
                                 0x5C, 0x7C, 0x7F, 0x80, 0xA0, 0xD9, 0xE4, 0xFD, 0xFF, 'a', ' '};
  for (int iter = 0; iter < 20000; ++iter) {
    const int length = 1 + static_cast<int>(rng() % 600);
    std::vector<uint8_t> text(static_cast<size_t>(length));
    const bool ascii = iter % 5 == 0;
    for (uint8_t& b : text) {
      b = ascii ? static_cast<uint8_t>(0x20 + rng() % 0x5F)
                : (rng() % 3 != 0 ? interesting[rng() % sizeof interesting] : static_cast<uint8_t>(1 + rng() % 255));
    }
    std::vector<int> ends;  // where each character ends, walked by the definition
    for (int at = 0; at < length;) {
      at += at + 1 < length && pairs_by_definition(text[static_cast<size_t>(at)], text[static_cast<size_t>(at) + 1]) ? 2 : 1;
      ends.push_back(at);
    }
    for (int columns = 1; columns <= 255; columns += 1 + static_cast<int>(rng() % 16)) {
      int want = ends.front();
      for (int end : ends)
        if (end <= columns) want = end;
      ASSERT_EQ(render_piece_length(text.data(), length, columns), want) << iter << " columns " << columns;
    }
  }
}

// A code page 932 text written out as UTF-8 the way the screen shows it (the log and the
// end-of-conversation message use it): pairs from the start, substitutes for the rest.
TEST(Render, TextAsUtf8IsWhatTheScreenShows) {
  struct {
    const char* name;
    std::string text;
    size_t length;  // bytes of the text looked at
    size_t room;    // the output's size, NUL included
    std::string expected;
  } cases[] = {
      {"ascii", "abc", 3, 16, "abc"},
      {"kanji and katakana", "\x93\xE4\xB1", 3, 16, utf8_of(0x8B0E) + utf8_of(0xFF71)},
      {"escape and bell as pictures", "\x1b]0;x\x07", 6, 32, utf8_of(0x241B) + "]0;x" + utf8_of(0x2407)},
      {"lead byte cut from its trail", "a\x93\xE4", 2, 16, "a" + utf8_of(0xFFFD)},
      {"stops at a NUL", std::string("a\0b", 3), 3, 16, "a"},
      {"a character that does not fit is left out whole", "a\x93\xE4", 3, 4, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> out(c.room, 'X');
    size_t n = render_text_utf8(c.text.data(), c.length, out.data(), out.size());
    EXPECT_EQ(std::string(out.data(), n), c.expected);
    EXPECT_EQ(out[n], '\0');
  }
}

}  // namespace
