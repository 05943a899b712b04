// The paste guard's state: a bracketed paste gathered, counted, typed, asked about, sent.
#include "console/paste.h"

#include <cstring>

#include "console/edit.h"
#include "pc/bios.h"  // the PC keys
#include "text/cp932.h"

namespace {

constexpr uint8_t LINE_END = '\n';  // no key types it, so it can stand for a line end

// Keeps `n` bytes of the line being gathered when the line and the text have room.
void paste_keep(paste_state* p, const uint8_t* bytes, int32_t n) {
  p->line_begun = true;
  if (p->too_large) return;
  // A line keeps what the input line would: a one-byte character up to 256 bytes, a
  // double-byte one while the line holds 254 or fewer (edit_insert_single / _double).
  if (p->line_length + n > EDIT_SIZE || (n == 2 && p->line_length >= EDIT_SIZE - 1)) return;
  if (p->used + n > PASTE_SIZE) {
    p->too_large = true;
    return;
  }
  std::memcpy(p->text + p->used, bytes, static_cast<size_t>(n));
  p->used += n;
  p->line_length += n;
}

// No paste any more.
void paste_over(paste_state* p) {
  p->phase = PASTE_NONE;
  p->used = 0;
  p->line_length = 0;
  p->line_begun = false;
  p->lines = 0;
  p->too_large = false;
  p->read_at = 0;
}

}  // namespace

void paste_begin(paste_state* p, int64_t now_ms) {
  paste_over(p);
  p->phase = PASTE_GATHERING;
  p->last_key_ms = now_ms;
}

void paste_character(paste_state* p, uint8_t b, int16_t trail, int64_t now_ms) {
  p->last_key_ms = now_ms;
  if (cp932_is_lead(b)) {
    if (trail < 0 || trail > 0xFF || !cp932_is_trail(static_cast<uint8_t>(trail))) return;  // half a character
    const uint8_t pair[2] = {b, static_cast<uint8_t>(trail)};
    paste_keep(p, pair, 2);
    return;
  }
  paste_keep(p, &b, 1);
}

void paste_line_end(paste_state* p, int64_t now_ms) {
  p->last_key_ms = now_ms;
  ++p->lines;
  p->line_length = 0;
  p->line_begun = false;
  if (p->too_large) return;
  if (p->used + 1 > PASTE_SIZE) {
    p->too_large = true;
    return;
  }
  p->text[p->used++] = LINE_END;
}

void paste_other_key(paste_state* p, int64_t now_ms) { p->last_key_ms = now_ms; }

bool paste_gap_passed(const paste_state* p, int64_t now_ms) { return now_ms - p->last_key_ms > PASTE_GAP_MS; }

int64_t paste_gap_left(const paste_state* p, int64_t now_ms) {
  if (p->phase != PASTE_GATHERING) return -1;
  const int64_t left = p->last_key_ms + PASTE_GAP_MS + 1 - now_ms;
  return left > 0 ? left : 0;
}

void paste_end(paste_state* p) {
  // A last line without its line end counts when it has a character.
  if (p->line_begun) ++p->lines;
  p->line_length = 0;
  p->line_begun = false;
  p->read_at = 0;
  if (p->lines == 0) paste_over(p);
  else if (p->too_large) p->phase = PASTE_TOO_LARGE;
  else p->phase = p->lines <= PASTE_LINES_TYPED ? PASTE_TYPING : PASTE_ASKING;
}

int16_t paste_next_key(paste_state* p) {
  if (p->phase != PASTE_TYPING) return -1;
  if (p->read_at >= p->used) {
    paste_over(p);
    return -1;
  }
  const uint8_t b = p->text[p->read_at++];
  if (p->read_at >= p->used) paste_over(p);  // that was the last
  return b == LINE_END ? CHAR_ENTER : b;
}

void paste_answer(paste_state* p, int16_t key) {
  if (p->phase != PASTE_ASKING) return;
  if (key == 'y' || key == 'Y') {
    p->phase = PASTE_SENDING;
    p->read_at = 0;
    return;
  }
  paste_over(p);
}

bool paste_next_line(paste_state* p, char* dest, int16_t limit) {
  if (p->phase != PASTE_SENDING) return false;
  if (p->lines == 0) {
    paste_over(p);
    return false;
  }
  // Each line up to its line end, the last one up to the end of the text.
  const uint8_t* start = p->text + p->read_at;
  const size_t left = static_cast<size_t>(p->used - p->read_at);
  const void* end = std::memchr(start, LINE_END, left);
  const int32_t length = end != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - start)
                                        : static_cast<int32_t>(left);
  // As the input line would send it: the same cut, between characters.
  edit_line line;
  edit_set(&line, start, static_cast<int16_t>(length));
  edit_finish(&line, dest, limit);
  p->read_at += length + (end != nullptr ? 1 : 0);
  if (--p->lines == 0) paste_over(p);  // that was the last
  return true;
}

void paste_drop(paste_state* p) { paste_over(p); }
