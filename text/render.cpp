// Cell rendering: a row of (character, attribute) cells to the glyphs the terminal draws,
// pairing lead and trail bytes from column 0 and substituting everything unprintable.
#include "text/render.h"

#include <cstring>
#include <cwchar>

#include "text/cp932.h"
#include "text/utf8.h"

namespace {

// wcwidth results of the characters seen so far, stored as width + 2 (0: not asked yet).
// Every character code page 932 maps to lies in the BMP.
int8_t width_cache[0x10000];

// Columns the terminal gives c under the current LC_CTYPE (-1 when it cannot draw it).
int terminal_width(char32_t c) {
  if (c >= 0x10000) return wcwidth(static_cast<wchar_t>(c));
  int8_t& cached = width_cache[c];
  if (cached == 0) cached = static_cast<int8_t>(wcwidth(static_cast<wchar_t>(c)) + 2);
  return cached - 2;
}

}  // namespace

void render_reset_widths() { std::memset(width_cache, 0, sizeof width_cache); }

// The visible one-column stand-in for byte b, which is not a character here.
char32_t render_substitute(uint8_t b) {
  if (b == 0) return U' ';
  if (b < 0x20) return 0x2400 + b;  // control pictures: U+2401 for 0x01 ... U+241F
  if (b == 0x7F) return 0x2421;     // SYMBOL FOR DELETE
  return 0xFFFD;
}

render_char render_next(uint8_t b, int next) {
  if (b == 0) return {U' ', 1, 1};
  char32_t single = cp932_single(b);
  if (single != 0 && terminal_width(single) == 1) return {single, 1, 1};
  // No character of its own and none with the next byte: the walk goes on at the next byte.
  if (next < 0 || !cp932_pairs(b, static_cast<uint8_t>(next))) return {render_substitute(b), 1, 1};
  const char32_t pair = cp932_double(b, static_cast<uint8_t>(next));
  int width = terminal_width(pair);
  if (width == 2) return {pair, 2, 2};
  // Drawn one column wide by the terminal (or not at all: then one substitute), its second
  // cell blank: the trail is part of the character, and the grid stays aligned.
  return {width == 1 ? pair : render_substitute(b), 2, 1};
}

int render_piece_length(const uint8_t* text, int length, int columns) {
  if (length <= columns) return length;
  // Walked back from `columns` rather than forth from 0, so a long text costs what its last
  // characters cost. A byte that does not pair with the next one ends a character, so the
  // byte after it begins one; from the last such beginning, `from`, every byte pairs with the
  // next, so the characters are pairs and begin at from, from + 2, ... up to `columns`.
  // (length > columns: every byte asked about has a next one.)
  int from = columns;
  while (from > 0 && cp932_pairs(text[from - 1], text[from])) --from;
  const int n = (columns - from) % 2 == 0 ? columns : columns - 1;
  if (n > 0) return n;
  return 1 < length && cp932_pairs(text[0], text[1]) ? 2 : 1;  // one character at the least
}

// Glyphs of one row of cells, pairing lead and trail bytes from column 0.
void render_row(const uint8_t* cells, int columns, render_glyph* out) {
  int col = 0;
  while (col < columns) {
    uint8_t attr = cells[col * 2 + 1];
    int next = col + 1 < columns ? cells[col * 2 + 2] : -1;
    render_char c = render_next(cells[col * 2], next);
    out[col] = {c.ch, attr, c.width};
    if (c.bytes == 2) out[col + 1] = c.width == 2 ? render_glyph{c.ch, attr, 0} : render_glyph{U' ', attr, 1};
    col += c.bytes;
  }
}

size_t render_text_utf8(const char* text, size_t length, char* out, size_t size) {
  if (size == 0) return 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  size_t used = 0;
  for (size_t i = 0; i < length && s[i] != 0;) {
    int next = i + 1 < length && s[i + 1] != 0 ? s[i + 1] : -1;
    render_char c = render_next(s[i], next);
    char bytes[4];
    size_t n = utf8_encode(c.ch, bytes);
    if (used + n >= size) break;
    std::memcpy(out + used, bytes, n);
    used += n;
    i += c.bytes;
  }
  out[used] = 0;
  return used;
}
