// Turns a row of text cells (character byte, attribute byte) into what the terminal shows:
// code page 932 characters, double-width ones over two cells, and a visible one-column
// substitute for every byte that is not a printable character. Pure; no terminal needed.
#pragma once
#include <cstddef>
#include <cstdint>

struct render_glyph {
  char32_t ch;    // the character to draw; meaningless when width is 0
  uint8_t attr;   // the PC attribute byte of the cell
  uint8_t width;  // 1 or 2 columns; 0 for the right half of a double-width character
};

// What the byte `b` at a character boundary shows as, with `next` the byte after it (-1
// when b is the last of its row or text): `ch` over `bytes` bytes (1, or 2 for a lead byte
// and its trail), drawn `width` columns wide (a pair drawn 1 wide leaves its second cell
// blank). Every byte sequence walked this way from its start shows nothing unprintable.
struct render_char {
  char32_t ch;
  uint8_t bytes;
  uint8_t width;
};
render_char render_next(uint8_t b, int next);

// Bytes of the first piece of text[0..length) that one row of `columns` cells shows: whole
// characters, paired as render_next pairs them (a lead byte with the next byte only when they
// make a character), at most `columns` bytes, so that no row ends in the first half of a
// character. At least one character: on a one-column row a double-byte character is a piece
// of its own. 0 for an empty text.
int render_piece_length(const uint8_t* text, int length, int columns);

// Renders the `columns` cells of one row (2 bytes a cell) into out[0..columns). Pairing
// of lead and trail bytes is decided by walking the row from column 0, so any cell's glyph
// depends only on its row. Needs a UTF-8 LC_CTYPE for character widths.
void render_row(const uint8_t* cells, int columns, render_glyph* out);

// The first `length` bytes of a code page 932 text (up to a NUL) as UTF-8, character by
// character as the screen shows them: pairs read from the start, every byte that is not a
// printable character as its substitute, so the result is safe on any terminal. Written into
// out[0..size) with a NUL after it (nothing when size is 0); stops before a character that
// does not fit. Returns the bytes written, the NUL not counted.
size_t render_text_utf8(const char* text, size_t length, char* out, size_t size);

// The substitutes: controls 0x01-0x1F as their Unicode control pictures, 0x7F as U+2421,
// everything else that cannot be shown as U+FFFD. Character 0 shows as a blank.
char32_t render_substitute(uint8_t b);

// Forgets the character widths learnt so far: for a change of LC_CTYPE.
void render_reset_widths();
