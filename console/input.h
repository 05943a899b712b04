// The input line on the input row: one-byte and double-byte characters, a cursor, a view
// that scrolls sideways, and the keys that scroll the history.
#pragma once
#include <cstdint>

// The next key: -1 when none is waiting, 0..255 for a character code, 0xFF00 | scan code
// for a key without one. Never waits.
int16_t read_key();
// Empties the line and draws the empty input row, cursor at column 0.
void input_reset();
// Takes at most one key. Returns 1 when Enter finished the line (then in dest, at most
// limit - 1 bytes and a NUL), else 0.
int16_t input_poll(char* dest, int16_t limit);

// Inspection, for tests.
int16_t input_length();
int16_t input_cursor();
int16_t input_scroll();
const uint8_t* input_bytes();
