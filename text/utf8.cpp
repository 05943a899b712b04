// Strict UTF-8 decoder: shortest forms only, no surrogates, nothing above U+10FFFF; and the
// encoder of one character.
#include "text/utf8.h"

namespace {

// The first continuation byte's range narrows after E0, ED, F0 and F4: that is where
// overlong forms, surrogates and values above U+10FFFF are excluded.
void utf8_begin(utf8_decoder* d, char32_t bits, uint8_t missing, uint8_t low, uint8_t high) {
  d->code = bits;
  d->missing = missing;
  d->low = low;
  d->high = high;
}

}  // namespace

void utf8_reset(utf8_decoder* d) { utf8_begin(d, 0, 0, 0x80, 0xBF); }

utf8_result utf8_step(utf8_decoder* d, uint8_t b, char32_t* out) {
  if (d->missing > 0) {
    if (b < d->low || b > d->high) {
      utf8_reset(d);
      return UTF8_AGAIN;
    }
    d->code = (d->code << 6) | (b & 0x3F);
    d->low = 0x80;
    d->high = 0xBF;
    if (--d->missing > 0) return UTF8_MORE;
    *out = d->code;
    d->code = 0;
    return UTF8_CHAR;
  }
  if (b < 0x80) {
    *out = b;
    return UTF8_CHAR;
  }
  if (b >= 0xC2 && b <= 0xDF) utf8_begin(d, b & 0x1F, 1, 0x80, 0xBF);
  else if (b == 0xE0) utf8_begin(d, 0, 2, 0xA0, 0xBF);
  else if (b == 0xED) utf8_begin(d, 0x0D, 2, 0x80, 0x9F);
  else if (b >= 0xE1 && b <= 0xEF) utf8_begin(d, b & 0x0F, 2, 0x80, 0xBF);
  else if (b == 0xF0) utf8_begin(d, 0, 3, 0x90, 0xBF);
  else if (b >= 0xF1 && b <= 0xF3) utf8_begin(d, b & 0x07, 3, 0x80, 0xBF);
  else if (b == 0xF4) utf8_begin(d, 0x04, 3, 0x80, 0x8F);
  else return UTF8_INVALID;  // 0x80-0xC1 (stray continuation, overlong lead), 0xF5-0xFF
  return UTF8_MORE;
}

size_t utf8_encode(char32_t c, char out[4]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}
