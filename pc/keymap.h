// The one table of the terminal's key sequences and the PC key each one is: the forms
// terminals commonly send, and those the terminal's own description names.
#pragma once
#include <cstdint>

#include "pc/keys.h"

// The longest sequence a row holds; a longer one in the terminal's description is left out.
constexpr int KEYMAP_SEQUENCE_MAX = 15;

enum keymap_result : uint8_t {
  KEYMAP_NONE,    // no row is or begins with these bytes
  KEYMAP_PREFIX,  // they begin a longer row: more bytes decide (*key: the row they are, or 0)
  KEYMAP_KEY,     // they are a row and begin no longer one: *key
};

// Back to the built-in rows alone.
void keymap_reset();
// The rows of the terminal's description first, then the built-in rows whose sequence it
// does not already give: `lookup` returns the string of a terminfo capability, or null.
// Only single control bytes other than NUL, Ctrl-C and ESC, and sequences that begin with
// ESC are taken, so text and the break are never a table's to decode.
void keymap_load(const char* (*lookup)(const char* capability));
// Looks up `length` bytes (1..KEYMAP_SEQUENCE_MAX).
keymap_result keymap_match(const uint8_t* bytes, int length, pc_key* key);
