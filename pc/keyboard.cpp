// The PC keyboard over the terminal: a 32-key queue filled by
// decoding the terminal's UTF-8 bytes and keypad keys into code page 932 PC keys.
#include "pc/keyboard.h"

#include <poll.h>

#include "pc/cp932.h"
#include "pc/display.h"
#include "pc/dos.h"
#include "pc/terminal.h"
#include "pc/utf8.h"

namespace {

constexpr int QUEUE_SIZE = 32;
constexpr int CSI_MAX_LENGTH = 64;  // parameter bytes swallowed before giving up on a CSI

// Where the decoder is in an escape sequence the terminal's keypad decoding passed on.
enum escape_state : uint8_t {
  ESCAPE_NONE,
  ESCAPE_SEEN,  // ESC was the last byte: Escape key, or the start of a sequence
  ESCAPE_CSI,   // inside ESC [ ... up to its final byte
  ESCAPE_SS3,   // ESC O: one more byte belongs to it
};

struct keyboard_state {
  pc_key queue[QUEUE_SIZE];
  int head = 0;   // the oldest key
  int count = 0;  // keys waiting
  utf8_decoder utf8;
  escape_state escape = ESCAPE_NONE;
  int csi_length = 0;
};
keyboard_state kb;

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

// A control character typed (0x01-0x1F, 0x7F), other than ESC and Ctrl-C. This is the one
// place where the terminal's forms of Enter (CR, or LF for Ctrl-J) and Backspace (BS or
// DEL) become the PC's keys.
void keyboard_control(uint8_t c) {
  switch (c) {
    case CHAR_ENTER:
    case '\n': keyboard_queue1(PC_KEY_ENTER); break;
    case CHAR_BACKSPACE:
    case 0x7F: keyboard_queue1(PC_KEY_BACKSPACE); break;
    case CHAR_TAB: keyboard_queue1(PC_KEY_TAB); break;
    default: keyboard_queue1(c); break;
  }
}

// A complete character typed: its code page 932 form as one or two keys, or nothing
// when code page 932 has no printable form of it.
void keyboard_character(char32_t c) {
  if (c == 0) return;  // Ctrl-@: no key
  if (c == CHAR_CTRL_C) {
    dos_raise_break(DOS_BREAK_CTRL_C);
    return;
  }
  if (c == CHAR_ESCAPE) {
    kb.escape = ESCAPE_SEEN;
    return;
  }
  if (c < 0x20 || c == 0x7F) {
    keyboard_control(static_cast<uint8_t>(c));
    return;
  }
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

// One byte outside any escape sequence, through the UTF-8 decoder.
void keyboard_text_byte(uint8_t b) {
  char32_t c = 0;
  utf8_result r = utf8_step(&kb.utf8, b, &c);
  if (r == UTF8_AGAIN) r = utf8_step(&kb.utf8, b, &c);  // the byte that ended a bad sequence
  if (r == UTF8_CHAR) keyboard_character(c);
}

// One byte from the terminal. Returns false when the byte was taken by an escape
// sequence; true when it is to be decoded as text.
bool keyboard_escape_byte(uint8_t b) {
  switch (kb.escape) {
    case ESCAPE_NONE: return true;
    case ESCAPE_SEEN:
      if (b == '[') {
        kb.escape = ESCAPE_CSI;
        kb.csi_length = 0;
        return false;
      }
      if (b == 'O') {
        kb.escape = ESCAPE_SS3;
        return false;
      }
      kb.escape = ESCAPE_NONE;  // Escape, then this byte as typed (Alt-x)
      keyboard_queue1(PC_KEY_ESCAPE);
      return true;
    case ESCAPE_CSI:
      if (b >= 0x40 && b <= 0x7E) {
        kb.escape = ESCAPE_NONE;  // the final byte
        return false;
      }
      if (b >= 0x20 && b <= 0x3F && ++kb.csi_length <= CSI_MAX_LENGTH) return false;
      kb.escape = ESCAPE_NONE;  // not a CSI after all: decode the byte afresh
      return true;
    case ESCAPE_SS3:
      kb.escape = ESCAPE_NONE;
      return !(b >= 0x20 && b <= 0x7E);
  }
  return true;
}

void keyboard_byte(uint8_t b) {
  if (kb.utf8.missing == 0 && !keyboard_escape_byte(b)) return;
  keyboard_text_byte(b);
}

// A key from the terminal's keypad decoding. Enter and Backspace keep their character
// codes, as the typed bytes do; every other key has only its scan code.
void keyboard_scan(uint8_t scan) {
  utf8_reset(&kb.utf8);  // a key in the middle of a character: the character is lost
  if (kb.escape == ESCAPE_SEEN) keyboard_queue1(PC_KEY_ESCAPE);
  kb.escape = ESCAPE_NONE;
  switch (scan) {
    case SCAN_ENTER: keyboard_queue1(PC_KEY_ENTER); break;
    case SCAN_BACKSPACE: keyboard_queue1(PC_KEY_BACKSPACE); break;
    default: keyboard_queue1(pc_key_of(scan, 0)); break;
  }
}

// Nothing more is waiting: an ESC that nothing followed is the Escape key.
void keyboard_end_of_input() {
  if (kb.escape != ESCAPE_SEEN) return;
  if (keyboard_queue1(PC_KEY_ESCAPE)) kb.escape = ESCAPE_NONE;
}

// Pulls what the terminal has into the queue while two keys still fit (the most one
// input can give); the rest waits in the terminal.
void keyboard_pump() {
  if (term_input_fd() < 0) return;
  while (keyboard_free() >= 2) {
    term_input in;
    if (!term_read(&in)) {
      keyboard_end_of_input();
      return;
    }
    if (in.kind == TERM_SCAN) keyboard_scan(in.value);
    else keyboard_byte(in.value);
  }
}

}  // namespace

bool keyboard_poll() {
  keyboard_pump();
  return kb.count > 0;
}

bool keyboard_peek(pc_key* key) {
  if (kb.count == 0) keyboard_pump();
  if (kb.count == 0) return false;
  *key = kb.queue[kb.head];
  return true;
}

pc_key keyboard_take() {
  if (kb.count == 0) keyboard_pump();
  return kb.count == 0 ? 0 : keyboard_dequeue();
}

bool keyboard_idle_wait(int other_fd, int timeout_ms) {
  keyboard_pump();
  if (kb.count > 0) return true;
  if (dos_break_pending()) return false;  // the caller's next status check ends the run
  pollfd fds[2];
  nfds_t n = 0;
  int tty = term_input_fd();
  if (tty >= 0) fds[n++] = pollfd{tty, POLLIN, 0};
  if (other_fd >= 0) fds[n++] = pollfd{other_fd, POLLIN, 0};
  display_flush();  // about to wait: the frame goes to the terminal now
  if (poll(fds, n, timeout_ms) < 0) return kb.count > 0;  // EINTR: a signal to look at
  // A terminal that has gone away stays "ready" forever; without this every later wait
  // would return at once and the chat loop would spin. It ends the run as a hangup does.
  if (tty >= 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    dos_raise_break(DOS_BREAK_HANGUP);
    return false;
  }
  keyboard_pump();
  return kb.count > 0;
}

int keyboard_console_fd() { return keyboard_free() >= 2 ? term_input_fd() : -1; }

bool keyboard_push(pc_key key) { return keyboard_queue1(key); }

void keyboard_feed_bytes(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) keyboard_byte(static_cast<uint8_t>(bytes[i]));
  keyboard_end_of_input();
}

void keyboard_reset() {
  kb.head = 0;
  kb.count = 0;
  utf8_reset(&kb.utf8);
  kb.escape = ESCAPE_NONE;
  kb.csi_length = 0;
}
