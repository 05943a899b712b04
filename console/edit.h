// The editing rules of the input line, without any drawing or key reading: a 256-byte
// line of code page 932 text, its cursor and the part of it the input row shows.
#pragma once
#include <cstdint>

#include "text/cp932.h"

constexpr int16_t EDIT_SIZE = 256;  // bytes the line can hold; no terminator is kept
constexpr int16_t EDIT_MARGIN = 8;  // the view moves by this many bytes

struct edit_line {
  uint8_t bytes[EDIT_SIZE];
  int16_t length;  // 0..256
  int16_t cursor;  // 0..length, always on a character boundary
  int16_t scroll;  // line position shown in column 0; 0..255 - screen_columns
};

// What the byte before the cursor is, by the walk from position 0.
enum edit_class : uint8_t {
  EDIT_START,   // the cursor is at position 0: there is no byte before it
  EDIT_SINGLE,  // a one-byte character
  EDIT_LEAD,    // a lead byte whose trail is missing (only at the end of a cut line)
  EDIT_TRAIL,   // the second byte of a double-byte character
};

// Bytes of the character at bytes[at] of a line of `length` bytes: a lead byte with the byte
// after it is one double-byte character (the line holds only characters as they were typed or
// cut whole), any other byte one.
inline int16_t edit_char_bytes(const uint8_t* bytes, int16_t at, int16_t length) {
  return cp932_is_lead(bytes[at]) && at + 1 < length ? 2 : 1;
}

// Empties the line: all bytes zero, length, cursor and view at 0.
void edit_clear(edit_line* line);
// Removes line[from, to), closing the gap (the freed tail zeroed), with the cursor at `from`.
void edit_remove_range(edit_line* line, int16_t from, int16_t to);
// The class of the byte before the cursor.
edit_class edit_class_before(const edit_line* line);
// Inserts a one-byte character at the cursor; false (nothing changed) when the line is full.
bool edit_insert_single(edit_line* line, uint8_t b);
// Inserts a double-byte character at the cursor; false (neither byte stored) when the line
// holds 255 bytes or more.
bool edit_insert_double(edit_line* line, uint8_t lead, uint8_t trail);
// Removes the character before the cursor (both bytes of a double-byte one).
void edit_backspace(edit_line* line);
// Removes the character at the cursor (both bytes of a double-byte one).
void edit_delete(edit_line* line);
// Moves the cursor over the character before it / at it.
void edit_left(edit_line* line);
void edit_right(edit_line* line);
// Moves the view by 8 bytes when the cursor came within 8 of either edge of a row of
// `columns` cells (1..255). The view always starts on a character: where 8 bytes would
// start it on a trail byte it starts one byte earlier (later only where earlier would put
// the cursor past the right edge of a narrow row).
void edit_update_view(edit_line* line, int16_t columns);
// What the row of `columns` cells (1..255) shows from the view on: a byte per cell, 0 past
// the end of the line and in a last cell whose double-byte character the edge cuts.
void edit_view(const edit_line* line, int16_t columns, uint8_t* cells);
// Copies the line's first characters, at most limit - 1 bytes, to dest and a zero byte after
// them: a double-byte character that would not fit whole is left out, never split. Writes
// nothing when limit < 1. Returns the count.
int16_t edit_finish(const edit_line* line, char* dest, int16_t limit);

// ---- Moves, cuts and insertions of the editing keys (the settings' rows) ----
// A word is a run of characters that are not blanks; the blanks are the ASCII blank and the
// ideographic space (0x81 0x40), the blank of Japanese text. Every position these return or
// leave is a character boundary.

// Where a move back by a word lands: the start of the word before the cursor, blanks
// between skipped; 0 when only blanks come before it.
int16_t edit_word_start_before(const edit_line* line);
// Where a move forward by a word lands: the end of the word after the cursor, blanks
// between skipped; the end of the line when only blanks follow.
int16_t edit_word_end_after(const edit_line* line);
// The start of the run of characters that are not blanks ending at the cursor (the word
// being typed): the cursor itself after a blank or at the start.
int16_t edit_run_start(const edit_line* line);
// Puts the cursor at `at` (a character boundary from the functions above, or 0 or length).
void edit_move_to(edit_line* line, int16_t at);

// The text of the last cut, for putting back: at most a whole line.
struct edit_cut {
  uint8_t bytes[EDIT_SIZE];
  int16_t length;
};
// Cuts the text from the cursor to the end / from the start to the cursor / the word before
// the cursor (as edit_word_start_before finds it) out of the line into `cut`. An empty cut
// leaves `cut` as it was. With `join` (the key before was a cut too) the text is added to
// the last cut instead, in front of it when it came from before the cursor, behind it
// otherwise, so that cuts in a row come back together as they stood.
void edit_cut_to_end(edit_line* line, edit_cut* cut, bool join);
void edit_cut_to_start(edit_line* line, edit_cut* cut, bool join);
void edit_cut_word_before(edit_line* line, edit_cut* cut, bool join);
// Inserts the characters of bytes[0..length) at the cursor, in order, while each fits as a
// typed one would (a lone lead byte at the end is left out); returns the bytes inserted.
int16_t edit_put(edit_line* line, const uint8_t* bytes, int16_t length);
// Makes the line bytes[0..length) (at most EDIT_SIZE bytes), the cursor at its end.
void edit_set(edit_line* line, const uint8_t* bytes, int16_t length);
// Moves the view in steps of edit_update_view until it stays: after a jump of the cursor
// (Home, End, a word, a recalled line) the cursor is in view, as after the keys one by one.
void edit_follow_cursor(edit_line* line, int16_t columns);
