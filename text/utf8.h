// Strict UTF-8 decoding, one byte at a time, for the keys typed on the terminal: only
// well-formed shortest forms of scalar values come out; anything else is rejected whole.
// And the encoding of one character, for what goes out as UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>

// A character being decoded: what is known of it so far.
struct utf8_decoder {
  char32_t code = 0;   // bits gathered so far
  uint8_t missing = 0; // continuation bytes still expected; 0 between characters
  uint8_t low = 0x80;  // the range the next continuation byte must lie in
  uint8_t high = 0xBF;
};

enum utf8_result : uint8_t {
  UTF8_MORE,     // the byte was taken; the character is not complete yet
  UTF8_CHAR,     // a character is complete: *out holds it
  UTF8_INVALID,  // the byte cannot start a character: dropped
  UTF8_AGAIN,    // the byte ended a sequence as invalid: the sequence is dropped and the
                 // decoder is idle again; feed the same byte once more
};

// Feeds one byte to the decoder.
utf8_result utf8_step(utf8_decoder* d, uint8_t byte, char32_t* out);
// Forgets a partly decoded character.
void utf8_reset(utf8_decoder* d);

// Writes the UTF-8 form of the scalar value c (not a surrogate, at most U+10FFFF) into
// out; returns its length, 1 to 4.
size_t utf8_encode(char32_t c, char out[4]);
