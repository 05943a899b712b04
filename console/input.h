// The input line on the input row: one-byte and double-byte characters, a cursor, a view
// that scrolls sideways, and the keys that scroll the history; with the settings, editing
// keys, recall of the lines sent, nickname completion and the paste guard.
#pragma once
#include <cstdint>

// What input_poll hands back.
constexpr int16_t INPUT_FINISHED = 1;  // Enter finished the line: it is in dest
constexpr int16_t INPUT_PASTED = 2;    // a pasted line the user said to send: dest, as a chat line

// The next key: -1 when none is waiting, 0..255 for a character code, 0xFF00 | scan code
// for a key without one. Never waits.
int16_t read_key();
// Sets the input line up for an open console: the storage of the recalled lines (setting
// `recall`: that many lines of 255 bytes, from the far heap), no cut, no paste. Returns 0,
// or -1 when the heap has no room (there is no recall then). Closes what an earlier open had.
int16_t input_open();
// Gives the recalled lines' storage back.
void input_close();
// Empties the line and draws the empty input row, cursor at column 0.
void input_reset();
// The console has a new geometry: the line, its cursor and whatever the paste guard is
// doing are kept; the view is worked out again for the new width (as if the cursor had
// come there key by key from the line's start) and the row drawn where the input row is now.
void input_relayout();
// Takes at most one key (a paste, with `paste = ask`, as a whole). Returns INPUT_FINISHED
// when Enter finished the line (then in dest, at most limit - 1 bytes and a NUL),
// INPUT_PASTED for the next line of a paste the user said to send (in dest likewise; the
// line being typed stays), else 0.
int16_t input_poll(char* dest, int16_t limit);
// True while the editor has work that needs no key (a paste being typed or sent): the chat
// loop's next pass must not wait for input.
bool input_busy();
// The screen is held (nothing can be sent any more): a paste gathered, asked about, being
// typed or sent is dropped, and the input row shows the line again.
void input_paste_forget();
// How long (ms) an idle wait may sleep before a paste whose end marker has not come is due to
// be taken as ended, which the next input_poll then shows; -1 when there is no such paste.
int32_t input_wait_bound_ms();

// Inspection, for tests.
int16_t input_length();
int16_t input_cursor();
int16_t input_scroll();
const uint8_t* input_bytes();
