// Cell rendering: a row of (character, attribute) cells to the glyphs the terminal draws,
// pairing lead and trail bytes from column 0 and substituting everything unprintable.
#include "pc/render.h"

#include <cwchar>

#include "pc/cp932.h"

namespace {

// wcwidth results of the characters seen so far, stored as width + 2 (0: not asked yet).
// Every character code page 932 maps to lies in the BMP; the locale is fixed for the run.
int8_t width_cache[0x10000];

// Columns the terminal gives c under the current LC_CTYPE (-1 when it cannot draw it).
int terminal_width(char32_t c) {
  if (c >= 0x10000) return wcwidth(static_cast<wchar_t>(c));
  int8_t& cached = width_cache[c];
  if (cached == 0) cached = static_cast<int8_t>(wcwidth(static_cast<wchar_t>(c)) + 2);
  return cached - 2;
}

}  // namespace

// The visible one-column stand-in for byte b, which is not a character here.
char32_t render_substitute(uint8_t b) {
  if (b == 0) return U' ';
  if (b < 0x20) return 0x2400 + b;  // control pictures: U+2401 for 0x01 ... U+241F
  if (b == 0x7F) return 0x2421;     // SYMBOL FOR DELETE
  return 0xFFFD;
}

// Glyphs of one row of cells, pairing lead and trail bytes from column 0.
void render_row(const uint8_t* cells, int columns, render_glyph* out) {
  int col = 0;
  while (col < columns) {
    uint8_t b = cells[col * 2];
    uint8_t attr = cells[col * 2 + 1];
    if (b == 0) {
      out[col++] = {U' ', attr, 1};
      continue;
    }
    char32_t single = cp932_single(b);
    if (single != 0 && terminal_width(single) == 1) {
      out[col++] = {single, attr, 1};
      continue;
    }
    if (cp932_is_lead(b) && col + 1 < columns) {
      char32_t pair = cp932_double(b, cells[col * 2 + 2]);
      int width = pair != 0 ? terminal_width(pair) : -1;
      if (width == 2) {
        out[col] = {pair, attr, 2};
        out[col + 1] = {pair, attr, 0};
        col += 2;
        continue;
      }
      if (width == 1) {
        // Drawn one column wide by the terminal: its first cell, and a blank, so that the
        // grid stays aligned.
        out[col] = {pair, attr, 1};
        out[col + 1] = {U' ', attr, 1};
        col += 2;
        continue;
      }
    }
    // Not a character here: one substitute cell; the walk goes on at the next cell.
    out[col++] = {render_substitute(b), attr, 1};
  }
}
