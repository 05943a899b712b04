// The PC keyboard over the terminal: a 32-key queue filled by decoding the terminal's bytes
// once, with the key table (pc/keymap) for control bytes and escape sequences and strict
// UTF-8 to code page 932 for text; behind it a holding area of bytes read and not decoded yet.
#include "pc/keyboard.h"

#include <cstring>

#include "base/clock.h"
#include "pc/bios.h"
#include "pc/break.h"
#include "pc/keymap.h"
#include "pc/terminal.h"
#include "text/cp932.h"
#include "text/utf8.h"

namespace {

constexpr int QUEUE_SIZE = 32;
constexpr int CSI_MAX_LENGTH = 64;  // parameter bytes swallowed before giving up on a CSI
// While the loop is busy, the terminal is read this often (ms; a few ms later on the coarse
// clock, never sooner) even when no wait said it has input: a key or Ctrl-C typed during a
// flood is seen this soon, and a busy pass costs no read that finds nothing.
constexpr int64_t READ_INTERVAL_MS = 10;
// Bytes read from the terminal and not decoded yet (a paste, a send that waits); read in
// blocks of what room there is, so a Ctrl-C behind a paste is seen as soon as it is read.
constexpr int HOLD_SIZE = 4096;
// While the chat loop takes keys from a full holding area, the terminal is read again only
// once this much room is free: a paste costs a read a block, not one a key.
constexpr int READ_BLOCK = HOLD_SIZE / 2;
// An ESC that ended what the terminal had waits this long (ms) for the rest of a sequence
// that a slow line split, before it is the Escape key.
constexpr int64_t ESCAPE_WAIT_MS = 25;
// Free places a held byte needs before it is decoded: more than any byte gives (Escape and
// the key of the byte after it, or the two keys of a double-byte character).
constexpr int DECODE_ROOM = 4;

enum decode_state : uint8_t {
  DECODE_TEXT,      // between keys, or inside a UTF-8 character
  DECODE_SEQUENCE,  // bytes that begin rows of the key table, in `sequence`
  DECODE_CSI,       // the rest of an ESC [ sequence no row names: swallowed to its final byte
  DECODE_SS3,       // ESC O no row names: one more byte belongs to it
};

struct keyboard_state {
  pc_key queue[QUEUE_SIZE];
  int head = 0;   // the oldest key
  int count = 0;  // keys waiting
  decode_state state = DECODE_TEXT;
  utf8_decoder utf8;
  uint8_t sequence[KEYMAP_SEQUENCE_MAX];
  int sequence_length = 0;
  int csi_length = 0;
  bool console_ready = false;  // the terminal may have more: a wait saw it readable, or a
                               // read stopped for room
  bool drained = false;        // the last read found the terminal empty
  int64_t last_read_ms = 0;    // when the terminal was last read (clock_ms)
  int64_t escape_due_ms = 0;   // when a sequence left unfinished is decided; 0: none
  uint8_t held[HOLD_SIZE];
  int held_head = 0;  // the oldest held byte
  int held_count = 0;
  uint8_t dropped[HOLD_SIZE];  // what a read past the room puts down to scan and forget
};
keyboard_state kb;

void keyboard_byte(uint8_t b);

int keyboard_free() { return QUEUE_SIZE - kb.count; }

// Appends keys at the tail, all or none.
bool keyboard_queue(const pc_key* keys, int n) {
  if (keyboard_free() < n) return false;
  for (int i = 0; i < n; i++) kb.queue[(kb.head + kb.count + i) % QUEUE_SIZE] = keys[i];
  kb.count += n;
  return true;
}

bool keyboard_queue1(pc_key key) { return keyboard_queue(&key, 1); }

pc_key keyboard_dequeue() {
  pc_key key = kb.queue[kb.head];
  kb.head = (kb.head + 1) % QUEUE_SIZE;
  kb.count--;
  return key;
}

// A printable character typed: its code page 932 form as one or two keys, or nothing when
// code page 932 has no printable form of it.
void keyboard_character(char32_t c) {
  uint16_t code = cp932_from_unicode(c);
  if (code == 0) return;
  if (code < 0x100) {
    if (cp932_single(static_cast<uint8_t>(code)) != 0) keyboard_queue1(code);
    return;
  }
  uint8_t lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
  if (cp932_double(lead, trail) == 0) return;
  const pc_key keys[2] = {lead, trail};
  keyboard_queue(keys, 2);  // both or neither
}

// Bytes that turned out to be no sequence, decoded afresh as typed.
void keyboard_replay(const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) keyboard_byte(bytes[i]);
}

// The sequence gathered is no row of the table and begins none: what the terminal's own
// rules make of it. An unknown CSI or SS3 gives no key; ESC before anything else is the
// Escape key, then the rest as typed (Alt-x); a byte that cuts a CSI short is decoded
// afresh.
void keyboard_unknown_sequence() {
  const uint8_t* seq = kb.sequence;
  const int n = kb.sequence_length;
  kb.state = DECODE_TEXT;
  if (n == 1) {  // a control byte with no row: its character code
    keyboard_queue1(seq[0]);
    return;
  }
  const uint8_t last = seq[n - 1];
  if (seq[1] == '[') {
    if (last >= 0x40 && last <= 0x7E) return;  // its final byte: an unknown key
    if (last >= 0x20 && last <= 0x3F) {
      kb.state = DECODE_CSI;
      kb.csi_length = n - 2;
      return;
    }
    keyboard_replay(&last, 1);
    return;
  }
  if (seq[1] == 'O') {
    if (n > 3) keyboard_replay(seq + 3, n - 3);  // ESC O and its one byte: no key
    else if (last < 0x20 || last > 0x7E) keyboard_replay(&last, 1);
    return;
  }
  keyboard_queue1(PC_KEY_ESCAPE);
  uint8_t rest[KEYMAP_SEQUENCE_MAX];
  std::memcpy(rest, seq + 1, static_cast<size_t>(n - 1));
  keyboard_replay(rest, n - 1);
}

// The sequence has one more byte: a key, more to come, or no row at all.
void keyboard_sequence_step() {
  pc_key key = 0;
  keymap_result r = keymap_match(kb.sequence, kb.sequence_length, &key);
  if (r == KEYMAP_PREFIX && kb.sequence_length < KEYMAP_SEQUENCE_MAX) return;
  if (key != 0) {
    kb.state = DECODE_TEXT;
    keyboard_queue1(key);
    return;
  }
  keyboard_unknown_sequence();
}

// A control byte between characters: the break, nothing (NUL), or the first byte of a row.
void keyboard_control(uint8_t c) {
  if (c == 0) return;  // Ctrl-@: no key
  if (c == CHAR_CTRL_C) {
    break_raise(BREAK_CTRL_C);
    return;
  }
  kb.state = DECODE_SEQUENCE;
  kb.sequence[0] = c;
  kb.sequence_length = 1;
  keyboard_sequence_step();
}

// A byte outside any sequence: text through the UTF-8 decoder, or a control byte.
void keyboard_text_byte(uint8_t b) {
  if (kb.utf8.missing > 0 || b >= 0x80) {
    char32_t c = 0;
    utf8_result r = utf8_step(&kb.utf8, b, &c);
    if (r == UTF8_AGAIN && b >= 0x80) r = utf8_step(&kb.utf8, b, &c);  // it begins the next one
    if (r == UTF8_CHAR) keyboard_character(c);
    if (r != UTF8_AGAIN) return;
  }
  if (b < 0x20 || b == 0x7F) keyboard_control(b);
  else keyboard_character(b);
}

void keyboard_byte(uint8_t b) {
  switch (kb.state) {
    case DECODE_SEQUENCE:
      kb.sequence[kb.sequence_length++] = b;
      keyboard_sequence_step();
      return;
    case DECODE_CSI:
      kb.state = DECODE_TEXT;
      if (b >= 0x40 && b <= 0x7E) return;  // the final byte
      if (b >= 0x20 && b <= 0x3F && ++kb.csi_length <= CSI_MAX_LENGTH) {
        kb.state = DECODE_CSI;
        return;
      }
      break;  // not a CSI after all: decode the byte afresh
    case DECODE_SS3:
      kb.state = DECODE_TEXT;
      if (b >= 0x20 && b <= 0x7E) return;
      break;
    case DECODE_TEXT: break;
  }
  keyboard_text_byte(b);
}

// Nothing more is waiting: a sequence that is a row is its key; ESC alone is the Escape key;
// the start of a CSI or SS3 swallows what may still follow. Undecided while the queue has
// no room for what it gives.
void keyboard_end_of_input() {
  if (kb.state != DECODE_SEQUENCE || keyboard_free() < DECODE_ROOM) return;
  pc_key key = 0;
  keymap_match(kb.sequence, kb.sequence_length, &key);
  if (key == 0 && kb.sequence_length >= 2 && kb.sequence[0] == CHAR_ESCAPE && kb.sequence[1] == '[') {
    kb.state = DECODE_CSI;
    kb.csi_length = kb.sequence_length - 2;
    return;
  }
  if (key == 0 && kb.sequence_length == 2 && kb.sequence[0] == CHAR_ESCAPE && kb.sequence[1] == 'O') {
    kb.state = DECODE_SS3;
    return;
  }
  kb.state = DECODE_TEXT;
  if (key != 0) {
    keyboard_queue1(key);
  } else if (kb.sequence_length == 1) {
    keyboard_queue1(kb.sequence[0] == CHAR_ESCAPE ? PC_KEY_ESCAPE : kb.sequence[0]);
  } else {
    keyboard_unknown_sequence();
    keyboard_end_of_input();  // what the rest began
  }
}

// Decodes held bytes into the queue, oldest first, while it has room for what a byte gives.
void keyboard_refill() {
  while (kb.held_count > 0 && keyboard_free() >= DECODE_ROOM) {
    uint8_t b = kb.held[kb.held_head];
    kb.held_head = (kb.held_head + 1) % HOLD_SIZE;
    kb.held_count--;
    keyboard_byte(b);
  }
}

// After decoding: when everything the terminal had is decoded and a sequence is left
// unfinished, it is decided once the terminal has stayed quiet for ESCAPE_WAIT_MS.
void keyboard_settle(int64_t now) {
  if (kb.held_count > 0 || !kb.drained || kb.state != DECODE_SEQUENCE) {
    kb.escape_due_ms = 0;
    return;
  }
  if (kb.escape_due_ms == 0) kb.escape_due_ms = now + ESCAPE_WAIT_MS;
  if (now < kb.escape_due_ms) return;
  keyboard_end_of_input();
  if (kb.state != DECODE_SEQUENCE) kb.escape_due_ms = 0;
}

// Where the next read goes: the holding area's free run, or, reading past the room, the
// place it is scanned and forgotten. Null when there is not a block of room and nothing is
// to be dropped.
uint8_t* keyboard_read_place(bool read_all, int* room) {
  if (kb.held_count < HOLD_SIZE && (read_all || kb.held_count == 0 || HOLD_SIZE - kb.held_count >= READ_BLOCK)) {
    const int tail = (kb.held_head + kb.held_count) % HOLD_SIZE;
    *room = HOLD_SIZE - kb.held_count < HOLD_SIZE - tail ? HOLD_SIZE - kb.held_count : HOLD_SIZE - tail;
    return kb.held + tail;
  }
  *room = HOLD_SIZE;
  return read_all ? kb.dropped : nullptr;
}

// Reads what the terminal has, in blocks, into the holding area (see keyboard_after_wait).
void keyboard_read_terminal(bool read_all, int64_t now) {
  if (term_input_fd() < 0) return;
  kb.last_read_ms = now;
  kb.console_ready = true;  // until the terminal is found empty
  for (;;) {
    int room = 0;
    uint8_t* place = keyboard_read_place(read_all, &room);
    if (place == nullptr) return;  // no room: the rest waits in the terminal
    const int n = term_read_bytes(place, room);
    if (n < 0) break_raise(BREAK_HANGUP);
    if (n <= 0) break;
    kb.drained = false;
    kb.escape_due_ms = 0;
    if (std::memchr(place, CHAR_CTRL_C, static_cast<size_t>(n)) != nullptr) break_raise(BREAK_CTRL_C);
    if (place != kb.dropped) kb.held_count += n;
    if (n < room) break;  // a short read: the terminal had no more
  }
  kb.console_ready = false;
  kb.drained = true;
}

// Pulls terminal input into the queue through the holding area, keeping its order.
void keyboard_pump(bool read_terminal, bool read_all, int64_t now) {
  keyboard_refill();
  if (read_terminal) keyboard_read_terminal(read_all, now);
  keyboard_refill();
  keyboard_settle(now);
}

// Reads the terminal when it has input (a wait saw it readable) or has not been read for
// READ_INTERVAL_MS; otherwise what is typed meanwhile waits there. A busy loop asks this
// every pass: the interval is looked at on the coarse clock, and with nothing to read,
// decode or decide the pump would change nothing, so it is not run (nor the precise clock
// read).
void keyboard_pump_when_due() {
  const bool due = kb.console_ready || clock_coarse_ms() - kb.last_read_ms >= READ_INTERVAL_MS;
  if (!due && kb.held_count == 0 && kb.state != DECODE_SEQUENCE && kb.escape_due_ms == 0) return;
  keyboard_pump(due, false, clock_ms());
}

}  // namespace

bool keyboard_poll() {
  keyboard_pump_when_due();
  return kb.count > 0;
}

// The BIOS keyboard services (pc/bios.h) are the queue's own: an empty queue first pulls
// terminal input, as the keyboard interrupt fills the BIOS buffer.
bool bios_key_peek(pc_key* key) {
  if (kb.count == 0) keyboard_pump_when_due();
  if (kb.count == 0) return false;
  *key = kb.queue[kb.head];
  return true;
}

pc_key bios_key_read() {
  if (kb.count == 0) keyboard_pump_when_due();
  return kb.count == 0 ? 0 : keyboard_dequeue();
}

int keyboard_timeout_ms() {
  // Without room for its keys the decision waits for keys to be taken, not for the time.
  if (kb.escape_due_ms == 0 || keyboard_free() < DECODE_ROOM) return -1;
  const int64_t left = kb.escape_due_ms - clock_ms();
  return left < 0 ? 0 : static_cast<int>(left);
}

void keyboard_after_wait(bool readable, bool read_all, bool watched) {
  const int64_t now = clock_ms();
  if (readable) kb.console_ready = true;
  else if (watched) kb.last_read_ms = now;
  keyboard_pump(readable, read_all, now);
}

bool keyboard_push(pc_key key) { return keyboard_queue1(key); }

void keyboard_feed_bytes(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) keyboard_byte(static_cast<uint8_t>(bytes[i]));
  keyboard_end_of_input();
}

void keyboard_reset() {
  kb.held_head = 0;
  kb.held_count = 0;
  kb.console_ready = false;
  kb.drained = false;
  kb.last_read_ms = 0;
  kb.escape_due_ms = 0;
  kb.head = 0;
  kb.count = 0;
  utf8_reset(&kb.utf8);
  kb.state = DECODE_TEXT;
  kb.sequence_length = 0;
  kb.csi_length = 0;
}
