// Fuzz target for rendering a row of text cells into terminal glyphs: any bytes in the cells,
// rows of 1..255 columns, under C.UTF-8 with the code page 932 tables built.
//
// Input: 1 byte of columns, 1 byte picking a shorter row to compare with, then the cells'
// bytes (character, attribute), repeated to fill the row. Every glyph must be 1 or 2 columns
// (a 2 followed by its 0 partner) adding up to the row, drawable at that width, never a
// control; a lead byte with its trail covers both cells; and a shorter row must render its
// leading cells the same.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "text/cp932.h"
#include "text/render.h"

namespace {

[[noreturn]] void fail(const char* what, int column) {
  std::fprintf(stderr, "render_fuzz: %s (column %d)\n", what, column);
  std::abort();
}

void check(bool ok, const char* what, int column) {
  if (!ok) fail(what, column);
}

// The glyphs of `columns` cells tile the row and each can be drawn safely at its width.
void check_row(const uint8_t* cells, int columns, const render_glyph* out) {
  int col = 0;
  bool pair_blank = false;  // the glyph at col is the blank half of a narrow pair
  while (col < columns) {
    const render_glyph& g = out[col];
    check(g.width == 1 || g.width == 2, "glyph neither 1 nor 2 columns where one starts", col);
    // A pair the terminal draws one column wide is followed by a blank that belongs to it.
    if (pair_blank) {
      check(g.ch == U' ' && g.width == 1, "a narrow pair not followed by a blank", col);
      check(g.attr == out[col - 1].attr, "a narrow pair's blank has another attribute", col);
      pair_blank = false;
      ++col;
      continue;
    }
    check(g.attr == cells[col * 2 + 1], "glyph does not carry its cell's attribute", col);
    char32_t c = g.ch;
    check(c >= 0x20 && !(c >= 0x7F && c < 0xA0), "a control character reaches the terminal", col);
    check(c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF), "not a Unicode scalar value", col);
    check(wcwidth(static_cast<wchar_t>(c)) == g.width, "glyph width is not the terminal's", col);
    if (g.width == 2) {
      check(col + 1 < columns, "a double-width glyph runs past the row", col);
      check(out[col + 1].width == 0, "a double-width glyph without its 0 partner", col);
      check(out[col + 1].attr == g.attr, "the right half has another attribute", col);
    }
    // A lead byte with a valid trail in the next cell is one character over both cells
    // (drawn, or one substitute): never a lead substitute followed by the trail.
    uint8_t b = cells[col * 2];
    bool pair = cp932_is_lead(b) && col + 1 < columns && cp932_double(b, cells[col * 2 + 2]) != 0;
    check(g.width != 2 || pair, "a double-width glyph that is not a lead byte with its trail", col);
    pair_blank = pair && g.width == 1;
    col += g.width;
  }
  check(col == columns, "glyph widths do not add up to the columns", col);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "render_fuzz: no C.UTF-8 locale\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int columns = 1 + data[0] % 255;
  int shorter = 1 + data[1] % columns;
  const uint8_t* bytes = data + 2;
  size_t count = size - 2;

  // Exact-size blocks: a read past the row's cells or a write past its glyphs is caught.
  uint8_t* cells = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(columns) * 2));
  for (int i = 0; i < columns * 2; ++i) cells[i] = count > 0 ? bytes[static_cast<size_t>(i) % count] : 0;
  render_glyph* out = static_cast<render_glyph*>(std::malloc(sizeof(render_glyph) * static_cast<size_t>(columns)));
  render_row(cells, columns, out);
  check_row(cells, columns, out);

  // The same cells in a shorter row: pairing walks from column 0, so every cell but the
  // last one keeps its glyph.
  render_glyph* part = static_cast<render_glyph*>(std::malloc(sizeof(render_glyph) * static_cast<size_t>(shorter)));
  render_row(cells, shorter, part);
  check_row(cells, shorter, part);
  for (int col = 0; col + 1 < shorter; ++col) {
    bool same = part[col].width == out[col].width && part[col].attr == out[col].attr &&
                (out[col].width == 0 || part[col].ch == out[col].ch);
    check(same, "a shorter row renders a leading cell differently", col);
  }

  std::free(part);
  std::free(out);
  std::free(cells);
  return 0;
}
