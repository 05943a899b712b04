// Fuzz target for decoding the terminal's bytes into PC keys: any bytes, fed in pieces, with
// the queue drained now and then through bios_key_peek and bios_key_read, under the built-in
// key table or one that a made-up terminal description adds rows to.
//
// Byte 0x03 (Ctrl-C) is taken out first: it raises the break, which ends the process at the
// next status check. The first input byte picks the pieces, how often the queue is drained
// and whether the next 64 bytes are four capability strings of a terminal description.
// Every key taken must be one the keyboard can produce: a printable one-byte code, a control
// character, Enter, Backspace, Tab or Escape, a key of the table (a scan code alone), or the
// two halves of a double-byte character, lead first, never one half without the other.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/bios.h"
#include "pc/break.h"
#include "text/cp932.h"
#include "pc/keyboard.h"
#include "pc/keymap.h"
#include "pc/keys.h"

namespace {

constexpr int QUEUE_KEYS = 32;  // the BIOS buffer's size

[[noreturn]] void fail(const char* what, pc_key key) {
  std::fprintf(stderr, "keyboard_fuzz: %s (key %04X)\n", what, key);
  std::abort();
}

void check(bool ok, const char* what, pc_key key) {
  if (!ok) fail(what, key);
}

bool is_special_key(pc_key key) {
  return key == PC_KEY_ENTER || key == PC_KEY_BACKSPACE || key == PC_KEY_TAB || key == PC_KEY_ESCAPE;
}

// The scan codes of the keys the table gives.
bool is_table_scan(uint8_t scan) {
  const uint8_t scans[] = {SCAN_UP,        SCAN_DOWN,       SCAN_LEFT,     SCAN_RIGHT,       SCAN_HOME,
                           SCAN_END,       SCAN_INSERT,     SCAN_DELETE,   SCAN_PGUP,        SCAN_PGDN,
                           SCAN_F11,       SCAN_F12,        SCAN_CTRL_LEFT, SCAN_CTRL_RIGHT, SCAN_CTRL_END,
                           SCAN_ALT_END,   SCAN_ALT_UP,     SCAN_ALT_DOWN, SCAN_PASTE_BEGIN, SCAN_PASTE_END};
  for (uint8_t s : scans)
    if (s == scan) return true;
  return scan >= SCAN_F1 && scan <= SCAN_F10;
}

// A made-up terminal description: four capability strings of up to 15 bytes, each standing
// for several capabilities.
char description[4][16];
const char* described(const char* capability) {
  size_t h = 0;
  for (const char* c = capability; *c != '\0'; ++c) h = h * 31 + static_cast<unsigned char>(*c);
  const char* s = description[h % 5 == 4 ? 0 : h % 5];
  return h % 7 == 6 ? nullptr : s;
}

// A control character typed that has no key of its own.
bool is_plain_control(uint8_t c) {
  return c >= 0x01 && c < 0x20 && c != CHAR_CTRL_C && c != CHAR_BACKSPACE && c != CHAR_TAB && c != CHAR_ENTER &&
         c != '\n' && c != CHAR_ESCAPE;
}

// Takes every waiting key and checks what they are.
void drain() {
  std::vector<pc_key> keys;
  for (;;) {
    pc_key peeked = 0;
    bool waiting = bios_key_peek(&peeked);
    pc_key key = bios_key_read();
    if (!waiting) {
      check(key == 0, "a key read where peek saw none", key);
      break;
    }
    check(key == peeked, "read a different key than peek showed", key);
    check(key != 0, "key 0 taken from the queue", key);
    keys.push_back(key);
    check(keys.size() <= static_cast<size_t>(QUEUE_KEYS), "more keys than the queue holds", key);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    pc_key key = keys[i];
    if (key >> 8 != 0) {
      check(is_special_key(key) || ((key & 0xFF) == 0 && is_table_scan(static_cast<uint8_t>(key >> 8))),
            "a key with a scan code the terminal's bytes cannot give", key);
      continue;
    }
    uint8_t c = static_cast<uint8_t>(key);
    if (cp932_is_lead(c)) {
      check(i + 1 < keys.size(), "a lead byte left without its trail", key);
      pc_key trail = keys[++i];
      check(trail >> 8 == 0 && cp932_is_trail(static_cast<uint8_t>(trail)), "a lead byte followed by a non-trail",
            trail);
      check(cp932_double(c, static_cast<uint8_t>(trail)) != 0, "a double-byte key that is no character", trail);
      continue;
    }
    check(cp932_single(c) != 0 || is_plain_control(c), "a one-byte key that is neither printable nor a control",
          key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "keyboard_fuzz: no C.UTF-8 locale\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const size_t largest[4] = {1, 3, 16, 4096};
  uint8_t mode = data[0];
  size_t piece = largest[mode & 3];
  unsigned drain_every = 1 + (mode >> 2 & 3);  // pieces fed between drains: fills the queue
  size_t from = 1;
  if ((mode & 0x10) != 0 && size >= 1 + sizeof description) {
    for (size_t i = 0; i < 4; ++i) {
      std::memcpy(description[i], data + 1 + 16 * i, 15);
      description[i][15] = '\0';
    }
    from += sizeof description;
    keymap_load(described);
  } else {
    keymap_reset();
  }

  std::vector<char> bytes;
  for (size_t i = from; i < size; ++i)
    if (data[i] != 0x03) bytes.push_back(static_cast<char>(data[i]));

  keyboard_reset();
  unsigned fed = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    keyboard_feed_bytes(bytes.data() + at, n);
    check(break_pending() == BREAK_NONE, "a break raised without a Ctrl-C byte", 0);
    if (++fed % drain_every == 0) drain();
  }
  drain();
  return 0;
}
