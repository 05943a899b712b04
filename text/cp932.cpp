// Code page 932 <-> Unicode lookups: plain reads of the tables text/gen/cp932_gen writes
// from glibc iconv "CP932" when the program is built.
#include "text/cp932.h"

#include "cp932_tables.inc"  // CP932_SINGLE, CP932_PAIR, CP932_REVERSE, CP932_BITS

const cp932_char_bits cp932_bits = CP932_BITS;

// Printable character of a one-byte code, or 0.
char32_t cp932_single(uint8_t b) { return CP932_SINGLE[b]; }

// Printable character of a double-byte code, or 0.
char32_t cp932_double(uint8_t lead, uint8_t trail) {
  if (!cp932_is_lead(lead) || !cp932_is_trail(trail)) return 0;
  return CP932_PAIR[cp932_lead_row(lead)][trail];
}

// Code of a Unicode character (one byte below 0x100, else lead << 8 | trail), or 0.
uint16_t cp932_from_unicode(char32_t c) { return c <= 0xFFFF ? CP932_REVERSE[c] : 0; }
