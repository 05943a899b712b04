// The PC's keys, named once for every layer: the scan codes of the keys, the character codes
// of the control keys, and the PC key values (scan code high, character code low) they make.
// The names are prefixed so that they can never meet curses' KEY_ macros.
#pragma once
#include <cstdint>

// A PC key: scan code in the high byte, character code in the low byte. Typed characters have
// scan code 0 (a double-byte code page 932 character is two keys, lead byte first); keys
// without a character code (arrows, PgUp, Delete, F-keys) have character code 0.
using pc_key = uint16_t;

// Scan codes.
constexpr uint8_t SCAN_ESCAPE = 0x01;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;
constexpr uint8_t SCAN_TAB = 0x0F;
constexpr uint8_t SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_F1 = 0x3B;  // F1-F10 are 0x3B-0x44, in order
constexpr uint8_t SCAN_F10 = 0x44;
constexpr uint8_t SCAN_HOME = 0x47;
constexpr uint8_t SCAN_UP = 0x48;
constexpr uint8_t SCAN_PGUP = 0x49;
constexpr uint8_t SCAN_LEFT = 0x4B;
constexpr uint8_t SCAN_RIGHT = 0x4D;
constexpr uint8_t SCAN_END = 0x4F;
constexpr uint8_t SCAN_DOWN = 0x50;
constexpr uint8_t SCAN_PGDN = 0x51;
constexpr uint8_t SCAN_INSERT = 0x52;
constexpr uint8_t SCAN_DELETE = 0x53;
constexpr uint8_t SCAN_F11 = 0x85;
constexpr uint8_t SCAN_F12 = 0x86;
// Keys with a modifier, as the PC's extended keyboard codes them.
constexpr uint8_t SCAN_CTRL_LEFT = 0x73;
constexpr uint8_t SCAN_CTRL_RIGHT = 0x74;
constexpr uint8_t SCAN_CTRL_END = 0x75;
constexpr uint8_t SCAN_ALT_UP = 0x98;
constexpr uint8_t SCAN_ALT_END = 0x9F;
constexpr uint8_t SCAN_ALT_DOWN = 0xA0;
// The terminal's bracketed-paste markers: no PC key has these codes, so they can never be
// mistaken for one.
constexpr uint8_t SCAN_PASTE_BEGIN = 0xF0;
constexpr uint8_t SCAN_PASTE_END = 0xF1;

// Character codes of the control keys.
constexpr uint8_t CHAR_BACKSPACE = 0x08;
constexpr uint8_t CHAR_TAB = 0x09;
constexpr uint8_t CHAR_ENTER = 0x0D;
constexpr uint8_t CHAR_ESCAPE = 0x1B;
constexpr uint8_t CHAR_CTRL_C = 0x03;

constexpr pc_key pc_key_of(uint8_t scan, uint8_t character) {
  return static_cast<pc_key>(scan << 8 | character);
}

// The control keys as the keyboard queues them.
constexpr pc_key PC_KEY_ESCAPE = pc_key_of(SCAN_ESCAPE, CHAR_ESCAPE);
constexpr pc_key PC_KEY_BACKSPACE = pc_key_of(SCAN_BACKSPACE, CHAR_BACKSPACE);
constexpr pc_key PC_KEY_TAB = pc_key_of(SCAN_TAB, CHAR_TAB);
constexpr pc_key PC_KEY_ENTER = pc_key_of(SCAN_ENTER, CHAR_ENTER);

// What read_key returns for a key without a character code: 0xFF00 | its scan code, as a
// signed 16-bit value.
constexpr int16_t read_key_of_scan(uint8_t scan) { return static_cast<int16_t>(0xFF00 | scan); }
