// Code page 932 <-> Unicode tables, built once from glibc iconv "CP932": every one-byte
// code and every lead x trail pair converted once; lookups are plain array reads.
#include "pc/cp932.h"

#include <iconv.h>

#include <cstddef>

namespace {

constexpr int lead_count = 60;  // 0x81-0x9F (31) and 0xE0-0xFC (29)

struct cp932_tables {
  bool built = false;
  bool failed = false;
  char32_t single[256];                  // printable character of a one-byte code, or 0
  char32_t pair[lead_count][256];        // printable character of lead x trail, or 0
  uint16_t reverse[65536];               // BMP character -> code, 0 when none
};
cp932_tables tables;

// Row of a lead byte in tables.pair; the caller has checked cp932_is_lead.
int lead_row(uint8_t lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31; }

// A Unicode character that may be drawn: no controls (C0, DEL, C1), no private use
// (where the user-defined area and the vendor single bytes land), no replacement mark.
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  if (c == 0xFFFD || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  return true;
}

// Converts `len` code page 932 bytes; the one character they make when they make exactly
// one and are consumed whole, else 0.
char32_t to_unicode(iconv_t cd, const uint8_t* bytes, size_t len) {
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

// Converts one Unicode character to code page 932: the code (lead << 8 | trail for two
// bytes), or 0 when iconv has none for it.
uint16_t from_unicode(iconv_t cd, char32_t c) {
  unsigned char in_buf[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                             static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
  char out_buf[8];
  char* in = reinterpret_cast<char*>(in_buf);
  char* out = out_buf;
  size_t in_left = sizeof in_buf, out_left = sizeof out_buf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t r = iconv(cd, &in, &in_left, &out, &out_left);
  if (r == static_cast<size_t>(-1) || in_left != 0) return 0;
  size_t n = sizeof out_buf - out_left;
  if (n == 1) return static_cast<uint8_t>(out_buf[0]);
  if (n == 2) return static_cast<uint16_t>(static_cast<uint8_t>(out_buf[0]) << 8 | static_cast<uint8_t>(out_buf[1]));
  return 0;
}

// The code a character of the forward tables stands for, when converted back.
void note_reverse(iconv_t back, char32_t c) {
  if (c > 0xFFFF || tables.reverse[c] != 0) return;
  uint16_t code = from_unicode(back, c);
  // Only a code that converts forward to the same character (NEC/IBM duplicates keep
  // the one iconv chooses).
  if (code != 0 && (code < 0x100 ? cp932_single(static_cast<uint8_t>(code))
                                 : cp932_double(static_cast<uint8_t>(code >> 8),
                                                static_cast<uint8_t>(code))) == c)
    tables.reverse[c] = code;
}

}  // namespace

// Builds the tables once; -1 when iconv has no CP932 (every lookup then gives 0).
int cp932_init() {
  if (tables.built) return tables.failed ? -1 : 0;
  tables.built = true;
  iconv_t forth = iconv_open("UTF-32LE", "CP932");
  iconv_t back = iconv_open("CP932", "UTF-32LE");
  if (forth == reinterpret_cast<iconv_t>(-1) || back == reinterpret_cast<iconv_t>(-1)) {
    if (forth != reinterpret_cast<iconv_t>(-1)) iconv_close(forth);
    if (back != reinterpret_cast<iconv_t>(-1)) iconv_close(back);
    tables.failed = true;
    return -1;
  }
  for (int b = 0; b < 256; ++b) {
    uint8_t byte = static_cast<uint8_t>(b);
    if (cp932_is_lead(byte)) continue;
    char32_t c = to_unicode(forth, &byte, 1);
    tables.single[b] = printable(c) ? c : 0;
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!cp932_is_lead(static_cast<uint8_t>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!cp932_is_trail(static_cast<uint8_t>(trail))) continue;
      uint8_t pair[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      char32_t c = to_unicode(forth, pair, 2);
      tables.pair[lead_row(pair[0])][trail] = printable(c) ? c : 0;
    }
  }
  for (int b = 0; b < 256; ++b) note_reverse(back, tables.single[b]);
  for (int r = 0; r < lead_count; ++r)
    for (int t = 0; t < 256; ++t) note_reverse(back, tables.pair[r][t]);
  // ASCII controls are their own one-byte codes (Tab, Escape, Enter typed as characters).
  for (char32_t c = 1; c < 0x20; ++c) tables.reverse[c] = static_cast<uint16_t>(c);
  tables.reverse[0x7F] = 0x7F;
  // The JIS forms input methods send, as the code page 932 characters users mean.
  static const struct { char32_t c; uint16_t code; } jis_forms[] = {
      {0x301C, 0x8160}, {0x2016, 0x8161}, {0x2212, 0x817C}, {0x00A2, 0x8191},
      {0x00A3, 0x8192}, {0x00AC, 0x81CA}, {0x2014, 0x815C},
  };
  for (const auto& f : jis_forms)
    if (tables.reverse[f.c] == 0) tables.reverse[f.c] = f.code;
  iconv_close(forth);
  iconv_close(back);
  return 0;
}

// Printable character of a one-byte code, or 0.
char32_t cp932_single(uint8_t b) { return tables.single[b]; }

// Printable character of a double-byte code, or 0.
char32_t cp932_double(uint8_t lead, uint8_t trail) {
  if (!cp932_is_lead(lead) || !cp932_is_trail(trail)) return 0;
  return tables.pair[lead_row(lead)][trail];
}

// Code of a Unicode character (one byte below 0x100, else lead << 8 | trail), or 0.
uint16_t cp932_from_unicode(char32_t c) { return c <= 0xFFFF ? tables.reverse[c] : 0; }
