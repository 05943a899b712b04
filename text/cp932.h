// Code page 932 (Shift-JIS as Windows and DOS/V have it) <-> Unicode as glibc iconv "CP932"
// converts it: tables the build writes with iconv (text/gen), so that a lookup is an array
// read and nothing is converted or built when the program starts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Lead bytes of double-byte characters: 0x81-0x9F, 0xE0-0xFC.
constexpr bool cp932_is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr int CP932_LEAD_COUNT = 60;  // 0x81-0x9F (31) and 0xE0-0xFC (29)
// Row of a lead byte in the double-byte table; the caller has checked cp932_is_lead.
constexpr int cp932_lead_row(uint8_t lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31; }
// Bytes that may follow a lead byte: 0x40-0x7E, 0x80-0xFC.
constexpr bool cp932_is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// How many leading bytes of the NUL-terminated `text` to keep so that at most `limit`
// bytes remain and no double-byte character is split (a lead byte and the byte after it
// stay together, as the line editor pairs them).
inline size_t cp932_cut(const char* text, size_t limit) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (s[i] != 0) {
    size_t step = cp932_is_lead(s[i]) && s[i + 1] != 0 ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

// Copies the longest start of `text` that fits dest[0..size) with its NUL and splits no
// double-byte character (as cp932_cut), NUL-terminates it and returns the bytes copied.
// A null text copies as empty; size 0 writes nothing.
inline size_t cp932_copy(char* dest, size_t size, const char* text) {
  if (size == 0) return 0;
  size_t n = text != nullptr ? cp932_cut(text, size - 1) : 0;
  if (n > 0) std::memcpy(dest, text, n);
  dest[n] = 0;
  return n;
}

// The printable Unicode character of a one-byte code (0x20-0x7E, 0xA1-0xDF), or 0 for any
// byte that is not a printable character of its own (controls, 0x7F, 0x80, 0xA0, lead
// bytes, 0xFD-0xFF).
char32_t cp932_single(uint8_t b);
// The Unicode character of a double-byte code, or 0 when the pair is not a valid,
// assigned, printable character. The user-defined area 0xF040-0xF9FC gives its
// private-use characters U+E000-U+E757; no other private-use result counts.
char32_t cp932_double(uint8_t lead, uint8_t trail);
// The bit sets behind cp932_is_single and cp932_pairs, written by the build with the tables
// and read only through those two, which are inline so that a walk over a text costs a few
// instructions a byte. Pair bits: bit (lead - 0x80) * 256 + trail, for the lead bytes
// 0x80-0xFF.
struct cp932_char_bits {
  uint64_t single[256 / 64];
  uint64_t pairs[128 * 256 / 64];
};
extern const cp932_char_bits cp932_bits;

// Whether byte `b` is a printable character of its own: exactly cp932_single(b) != 0.
inline bool cp932_is_single(uint8_t b) { return (cp932_bits.single[b >> 6] >> (b & 63) & 1) != 0; }

// Whether byte `lead` and the byte after it make one character: exactly cp932_is_lead(lead)
// && cp932_double(lead, trail) != 0. The one definition of pairing: every walk that pairs
// bytes as the screen does (render_next, the cuts of history pieces, the formatting) asks it.
inline bool cp932_pairs(uint8_t lead, uint8_t trail) {
  if (lead < 0x80) return false;  // ASCII never leads
  const unsigned bit = static_cast<unsigned>(lead - 0x80) << 8 | trail;
  return (cp932_bits.pairs[bit >> 6] >> (bit & 63) & 1) != 0;
}

// The code page 932 form of a Unicode character: 0 when it has none, a value below 0x100
// for a one-byte code, else lead << 8 | trail. Accepts the JIS forms input methods send
// (U+301C, U+2016, U+2212, U+00A2, U+00A3, U+00AC, U+2014) as the characters users mean,
// and U+E000-U+E757 as the user-defined codes. The ASCII controls U+0001-U+001F and U+007F
// are their own one-byte codes.
uint16_t cp932_from_unicode(char32_t c);
