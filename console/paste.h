// The paste guard: a bracketed paste gathered between the terminal's markers, its lines
// counted, and what becomes of it: typed into the input line (a few lines), or asked about
// and then sent a line at a time or dropped. Pure: time is passed in, nothing is drawn.
#pragma once
#include <cstdint>

// The pasted text kept: each line at most the 256 bytes the input line holds, each line end
// of the paste as an LF. A paste whose lines do not all fit is too large and is dropped whole.
constexpr int32_t PASTE_SIZE = 64 * 1024;
// Pastes of this many lines or fewer go into the input line as typed; longer ones are asked.
constexpr int32_t PASTE_LINES_TYPED = 3;
// A paste whose end marker has not come this long (ms) after its last key is taken as
// ended by the next key: a begin marker typed by hand never swallows what follows for good.
constexpr int64_t PASTE_GAP_MS = 2000;

enum paste_phase : uint8_t {
  PASTE_NONE,       // no paste: keys are keys
  PASTE_GATHERING,  // between the markers
  PASTE_TYPING,     // a short paste being typed into the input line, a key at a time
  PASTE_ASKING,     // "paste N lines? (y/n)" waits for its answer
  PASTE_SENDING,    // told to send: a line at a time
  PASTE_TOO_LARGE,  // dropped, and said so until the next key
};

struct paste_state {
  paste_phase phase = PASTE_NONE;
  uint8_t text[PASTE_SIZE];
  int32_t used = 0;         // bytes of text kept
  int32_t line_length = 0;  // bytes kept of the line being gathered
  bool line_begun = false;  // the line being gathered has a character (kept or not)
  int32_t lines = 0;        // lines of the paste, counted whether kept or not
  bool too_large = false;   // a line did not fit: the paste cannot be kept whole
  int64_t last_key_ms = 0;  // when the paste's last key came
  int32_t read_at = 0;      // TYPING and SENDING: the next byte handed out
};

// The begin marker came at `now_ms`: gathering starts afresh.
void paste_begin(paste_state* p, int64_t now_ms);
// A character of the paste (a lead byte with its trail, else one byte; trail -1: none) at
// `now_ms`, kept while its line holds less than the input line would take, as typing would.
void paste_character(paste_state* p, uint8_t b, int16_t trail, int64_t now_ms);
// A line end of the paste (Enter).
void paste_line_end(paste_state* p, int64_t now_ms);
// A key of the paste that is no text (Tab, other controls, keys without a character): the
// paste goes on, the key does nothing.
void paste_other_key(paste_state* p, int64_t now_ms);
// True when a key coming at `now_ms` comes too long after the paste's last one to be part of it.
bool paste_gap_passed(const paste_state* p, int64_t now_ms);
// Milliseconds from `now_ms` until paste_gap_passed holds (0 once it does); -1 when no paste
// is being gathered.
int64_t paste_gap_left(const paste_state* p, int64_t now_ms);
// The end marker (or the gap): lines counted, the phase decided. PASTE_LINES_TYPED lines or
// fewer: TYPING (nothing at all: NONE); more: ASKING, or TOO_LARGE when they were not all kept.
void paste_end(paste_state* p);

// TYPING: the next key to type, as read_key gives it (a character byte, CHAR_ENTER for a
// line end; a lead byte is followed by its trail on the next call); -1 when all are typed
// (the paste is over).
int16_t paste_next_key(paste_state* p);
// ASKING: the answer. 'y' or 'Y' sends, anything else drops the paste.
void paste_answer(paste_state* p, int16_t key);
// SENDING: the next line, NUL-terminated into dest[0..limit), cut as a finished input line is
// (at most limit - 1 bytes, never half a character); false when all are sent (the paste is over).
bool paste_next_line(paste_state* p, char* dest, int16_t limit);
// Drops whatever the paste holds: no paste.
void paste_drop(paste_state* p);
