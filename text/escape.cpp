// The \xNN form of bytes, and texts shown with it wherever they are not printable UTF-8.
#include "text/escape.h"

#include <cstring>

#include "text/utf8.h"

namespace {

// Length of the well-formed UTF-8 character at s[0..len) when it is not a control (C0,
// DEL, C1); 0 when the bytes there are anything else.
size_t printable_length(const uint8_t* s, size_t len) {
  utf8_decoder d;
  for (size_t i = 0; i < len; ++i) {
    char32_t c = 0;
    utf8_result r = utf8_step(&d, s[i], &c);
    if (r == UTF8_MORE) continue;
    if (r != UTF8_CHAR) return 0;
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    return control ? 0 : i + 1;
  }
  return 0;  // the text ends inside the character
}

}  // namespace

size_t escape_byte(uint8_t b, char out[ESCAPE_BYTE_SIZE]) {
  static const char HEX[] = "0123456789ABCDEF";
  out[0] = '\\';
  out[1] = 'x';
  out[2] = HEX[b >> 4];
  out[3] = HEX[b & 15];
  out[4] = 0;
  return 4;
}

size_t escape_text(const char* text, size_t len, char* out, size_t out_size) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  size_t in = 0, used = 0;
  if (out_size == 0) return 0;
  while (in < len) {
    size_t n = printable_length(s + in, len - in);
    size_t need = n > 0 ? n : 4;
    if (used + need + 1 > out_size) break;
    if (n > 0) {
      std::memcpy(out + used, s + in, n);
      in += n;
    } else {
      char escaped[ESCAPE_BYTE_SIZE];
      size_t written = escape_byte(s[in], escaped);
      std::memcpy(out + used, escaped, written);
      in += 1;
    }
    used += need;
  }
  out[used] = 0;
  return in;
}

void escape_write(const char* text, size_t len, FILE* out) {
  char piece[256];
  while (len > 0) {
    size_t done = escape_text(text, len, piece, sizeof piece);
    if (done == 0) return;  // cannot happen: a piece always has room for one escaped byte
    std::fputs(piece, out);
    text += done;
    len -= done;
  }
}
