// The PC keyboard over the terminal: a 32-key queue filled by decoding the terminal's UTF-8
// bytes and keypad keys into code page 932 PC keys, and behind it a holding area of what the
// terminal gave that did not fit yet.
#include "pc/keyboard.h"

#include <poll.h>

#include "pc/break.h"
#include "base/clock.h"
#include "text/cp932.h"
#include "pc/display.h"
#include "pc/terminal.h"
#include "text/utf8.h"

namespace {

constexpr int QUEUE_SIZE = 32;
constexpr int CSI_MAX_LENGTH = 64;  // parameter bytes swallowed before giving up on a CSI
// While the loop is busy, the terminal is read at least this often (ms) even when no wait
// said it has input: a key or Ctrl-C typed during a flood is seen this soon, and a busy
// pass costs no read that finds nothing.
constexpr int64_t READ_INTERVAL_MS = 10;
// Terminal inputs held, in order, while the queue is full (a paste, a send that waits):
// the terminal is read on meanwhile, so that a Ctrl-C behind them is seen as it comes.
constexpr int HOLD_SIZE = 4096;
// Held behind an ESC that was the last input of a read: the terminal had nothing more
// there, so the ESC is the Escape key. (A scan code of 0 is no key: term_read gives none.)
constexpr term_input INPUT_END = {TERM_SCAN, 0};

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
  bool console_ready = false;  // a wait saw the terminal readable since the last read
  int64_t last_read_ms = 0;    // when the terminal was last read (clock_ms)
  term_input held[HOLD_SIZE];  // read from the terminal, not decoded yet
  int held_head = 0;           // the oldest held input
  int held_count = 0;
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
    break_raise(BREAK_CTRL_C);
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

// Keeps one terminal input behind those held; dropped when the holding area is full.
void keyboard_hold(term_input in) {
  if (kb.held_count == HOLD_SIZE) return;
  kb.held[(kb.held_head + kb.held_count) % HOLD_SIZE] = in;
  kb.held_count++;
}

// Decodes held inputs into the queue, oldest first, while two keys still fit (the most one
// input can give).
void keyboard_refill() {
  while (kb.held_count > 0 && keyboard_free() >= 2) {
    term_input in = kb.held[kb.held_head];
    kb.held_head = (kb.held_head + 1) % HOLD_SIZE;
    kb.held_count--;
    if (in.kind == TERM_BYTE) keyboard_byte(in.value);
    else if (in.value == 0) keyboard_end_of_input();
    else keyboard_scan(in.value);
  }
}

// Reads what the terminal has into the holding area: while there is room (the rest waits in
// the terminal), or, with `drop_past_room`, all of it, dropping what finds no room. Each
// Ctrl-C raises the break as it is read, wherever it lands.
void keyboard_read_terminal(bool drop_past_room) {
  if (term_input_fd() < 0) return;
  kb.last_read_ms = clock_ms();
  kb.console_ready = true;  // until the terminal is found empty
  term_input in;
  while (drop_past_room || kb.held_count < HOLD_SIZE - 1) {  // a place kept for INPUT_END
    if (!term_read(&in)) {
      kb.console_ready = false;
      break;
    }
    if (in.kind == TERM_BYTE && in.value == CHAR_CTRL_C) break_raise(BREAK_CTRL_C);
    keyboard_hold(in);
  }
  if (kb.console_ready) return;  // stopped for room: more follows
  if (kb.held_count == 0) {
    keyboard_end_of_input();
    return;
  }
  const term_input& last = kb.held[(kb.held_head + kb.held_count - 1) % HOLD_SIZE];
  if (last.kind == TERM_BYTE && last.value == CHAR_ESCAPE) keyboard_hold(INPUT_END);
}

// Pulls terminal input into the queue through the holding area, keeping their order.
void keyboard_pump() {
  keyboard_refill();
  keyboard_read_terminal(false);
  keyboard_refill();
}

// Reads the terminal when it has input (a wait saw it readable) or has not been read for
// READ_INTERVAL_MS; otherwise what is typed meanwhile waits there.
void keyboard_pump_when_due() {
  if (kb.console_ready || clock_ms() - kb.last_read_ms >= READ_INTERVAL_MS) keyboard_pump();
  else keyboard_refill();
}

}  // namespace

bool keyboard_poll() {
  keyboard_pump_when_due();
  return kb.count > 0;
}

bool keyboard_peek(pc_key* key) {
  if (kb.count == 0) keyboard_pump_when_due();
  if (kb.count == 0) return false;
  *key = kb.queue[kb.head];
  return true;
}

pc_key keyboard_take() {
  if (kb.count == 0) keyboard_pump_when_due();
  return kb.count == 0 ? 0 : keyboard_dequeue();
}

bool keyboard_idle_wait(int other_fd, int timeout_ms) {
  keyboard_pump_when_due();
  if (kb.count > 0) return true;
  if (break_pending() != BREAK_NONE) return false;  // the caller's next status check ends the run
  // Whatever was typed since the last read is still in the terminal: the wait sees it.
  pollfd fds[2];
  nfds_t n = 0;
  int tty = term_input_fd();
  if (tty >= 0) fds[n++] = pollfd{tty, POLLIN, 0};
  if (other_fd >= 0) fds[n++] = pollfd{other_fd, POLLIN, 0};
  display_flush();  // about to wait: the frame goes to the terminal now
  if (poll(fds, n, timeout_ms) < 0) {
    kb.console_ready = true;  // EINTR: a signal to look at (a resize is read as input)
    return kb.count > 0;
  }
  // A terminal that has gone away stays "ready" forever; without this every later wait
  // would return at once and the chat loop would spin. It ends the run as a hangup does.
  if (tty >= 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    break_raise(BREAK_HANGUP);
    return false;
  }
  if (tty >= 0 && fds[0].revents != 0) keyboard_pump();
  return kb.count > 0;
}

void keyboard_read_console() {
  keyboard_read_terminal(true);
  keyboard_refill();
}

int keyboard_console_fd() { return term_input_fd(); }

bool keyboard_push(pc_key key) { return keyboard_queue1(key); }

void keyboard_feed_bytes(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) keyboard_byte(static_cast<uint8_t>(bytes[i]));
  keyboard_end_of_input();
}

void keyboard_reset() {
  kb.held_head = 0;
  kb.held_count = 0;
  kb.console_ready = false;
  kb.last_read_ms = 0;
  kb.head = 0;
  kb.count = 0;
  utf8_reset(&kb.utf8);
  kb.escape = ESCAPE_NONE;
  kb.csi_length = 0;
}
