// The input line's editing rules: insertion, deletion and cursor moves that never split a
// double-byte character, and the sideways view of the line.
#include "console/edit.h"

#include <cstring>

namespace {

// Opens a gap of n bytes at the cursor (the caller has checked the room).
void edit_open_gap(edit_line* line, int16_t n) {
  std::memmove(line->bytes + line->cursor + n, line->bytes + line->cursor,
               static_cast<size_t>(line->length - line->cursor));
  line->length = static_cast<int16_t>(line->length + n);
}

// Removes n bytes from position `at`, closing the gap; the freed tail is zeroed.
void edit_remove(edit_line* line, int16_t at, int16_t n) {
  std::memmove(line->bytes + at, line->bytes + at + n, static_cast<size_t>(line->length - at - n));
  line->length = static_cast<int16_t>(line->length - n);
  std::memset(line->bytes + line->length, 0, static_cast<size_t>(n));
}

// Bytes of the character before the cursor: 0 at the start, 2 after a double-byte one.
int16_t edit_width_before(const edit_line* line) {
  switch (edit_class_before(line)) {
    case EDIT_START: return 0;
    case EDIT_TRAIL: return 2;
    default: return 1;
  }
}

// Bytes of the character at the cursor: 0 at the end, 2 for a double-byte one, but never
// past the end of the line.
int16_t edit_width_at(const edit_line* line) {
  int16_t left = static_cast<int16_t>(line->length - line->cursor);
  return left <= 0 ? 0 : edit_char_bytes(line->bytes, line->cursor, line->length);
}

// True when line position `at` is the second byte of a double-byte character, by the walk
// from position 0.
bool edit_inside_character(const edit_line* line, int16_t at) {
  int16_t i = 0;
  while (i < at) i = static_cast<int16_t>(i + edit_char_bytes(line->bytes, i, line->length));
  return i > at;
}

}  // namespace

void edit_remove_range(edit_line* line, int16_t from, int16_t to) {
  edit_remove(line, from, static_cast<int16_t>(to - from));
  line->cursor = from;
}

void edit_clear(edit_line* line) {
  std::memset(line->bytes, 0, sizeof line->bytes);
  line->length = 0;
  line->cursor = 0;
  line->scroll = 0;
}

edit_class edit_class_before(const edit_line* line) {
  edit_class c = EDIT_START;
  for (int16_t i = 0; i < line->cursor; i++) {
    if (c == EDIT_LEAD) c = EDIT_TRAIL;
    else c = cp932_is_lead(line->bytes[i]) ? EDIT_LEAD : EDIT_SINGLE;
  }
  return c;
}

bool edit_insert_single(edit_line* line, uint8_t b) {
  if (line->length >= EDIT_SIZE) return false;
  edit_open_gap(line, 1);
  line->bytes[line->cursor++] = b;
  return true;
}

bool edit_insert_double(edit_line* line, uint8_t lead, uint8_t trail) {
  if (line->length >= EDIT_SIZE - 1) return false;
  edit_open_gap(line, 2);
  line->bytes[line->cursor++] = lead;
  line->bytes[line->cursor++] = trail;
  return true;
}

void edit_backspace(edit_line* line) {
  int16_t n = edit_width_before(line);
  if (n == 0) return;
  line->cursor = static_cast<int16_t>(line->cursor - n);
  edit_remove(line, line->cursor, n);
}

void edit_delete(edit_line* line) {
  int16_t n = edit_width_at(line);
  if (n > 0) edit_remove(line, line->cursor, n);
}

void edit_left(edit_line* line) { line->cursor = static_cast<int16_t>(line->cursor - edit_width_before(line)); }

void edit_right(edit_line* line) { line->cursor = static_cast<int16_t>(line->cursor + edit_width_at(line)); }

void edit_update_view(edit_line* line, int16_t columns) {
  if (columns < 1) return;
  int16_t most = static_cast<int16_t>(EDIT_SIZE - 1 - columns);  // 0..254
  if (most < 0) most = 0;
  int scroll = line->scroll;
  int d = line->cursor - scroll;
  if (columns >= 3 * EDIT_MARGIN - 1) {
    // Wide rows: one 8-byte step when the cursor nears an edge.
    if (d < EDIT_MARGIN) scroll -= EDIT_MARGIN;
    else if (d > columns - EDIT_MARGIN) scroll += EDIT_MARGIN;
  } else {
    // Rows too narrow for two margins: a step back and forth would leave the cursor
    // outside the row, so the view follows the cursor just enough to keep it inside.
    if (d < 0) scroll = line->cursor;
    else if (d >= columns) scroll = line->cursor - columns + 1;
  }
  if (scroll > most) scroll = most;
  if (scroll < 0) scroll = 0;
  // The row starts on a character: one byte earlier, which shows the character whole and
  // stays within the bounds; one byte later only where earlier would push the cursor past
  // the right edge of a narrow row.
  if (edit_inside_character(line, static_cast<int16_t>(scroll))) {
    const bool cursor_off = line->cursor - (scroll - 1) >= columns;
    scroll += cursor_off && scroll + 1 <= most ? 1 : -1;
  }
  line->scroll = static_cast<int16_t>(scroll);
}

void edit_view(const edit_line* line, int16_t columns, uint8_t* cells) {
  int pos = line->scroll;
  for (int j = 0; j < columns;) {
    if (pos >= line->length) {
      cells[j++] = 0;
      continue;
    }
    const bool two = edit_char_bytes(line->bytes, static_cast<int16_t>(pos), line->length) == 2;
    if (two && j + 1 == columns) {
      cells[j++] = 0;  // the right edge cuts the character: a blank, not half of it
      break;
    }
    cells[j++] = line->bytes[pos++];
    if (two) cells[j++] = line->bytes[pos++];
  }
}

int16_t edit_finish(const edit_line* line, char* dest, int16_t limit) {
  if (dest == nullptr || limit < 1) return 0;
  // Whole characters only: a double-byte one that does not fit before the NUL is left out,
  // so no half character goes on the wire. A lead byte keeps the byte after it, as in
  // cp932_cut.
  int16_t m = 0;
  while (m < line->length) {
    const int16_t step = edit_char_bytes(line->bytes, m, line->length);
    if (m + step > limit - 1) break;
    m = static_cast<int16_t>(m + step);
  }
  std::memcpy(dest, line->bytes, static_cast<size_t>(m));
  dest[m] = 0;
  return m;
}

// ---- Moves, cuts and insertions of the editing keys ----

namespace {

constexpr uint8_t IDEOGRAPHIC_SPACE_LEAD = 0x81, IDEOGRAPHIC_SPACE_TRAIL = 0x40;

// Bytes of the character at position `at` (a character boundary before the end).
int16_t edit_width_of(const edit_line* line, int16_t at) {
  return edit_char_bytes(line->bytes, at, line->length);
}

// True when the character at `at` is a blank: the ASCII one or the ideographic space.
bool edit_blank_at(const edit_line* line, int16_t at) {
  const uint8_t b = line->bytes[at];
  if (b == ' ') return true;
  return b == IDEOGRAPHIC_SPACE_LEAD && at + 1 < line->length && line->bytes[at + 1] == IDEOGRAPHIC_SPACE_TRAIL;
}

// Moves the cut piece line[from, to) into `cut` (see edit_cut_to_end), then removes it from
// the line with the cursor at `from`. `before`: the piece lies before the cursor.
void edit_cut_range(edit_line* line, int16_t from, int16_t to, edit_cut* cut, bool join, bool before) {
  const int16_t n = static_cast<int16_t>(to - from);
  if (n <= 0) return;
  // Cuts in a row come from one line with nothing typed between, so they never hold more
  // than a line; a new cut all the same when they would.
  if (!join || cut->length + n > EDIT_SIZE) cut->length = 0;
  if (before) {
    std::memmove(cut->bytes + n, cut->bytes, static_cast<size_t>(cut->length));
    std::memcpy(cut->bytes, line->bytes + from, static_cast<size_t>(n));
  } else {
    std::memcpy(cut->bytes + cut->length, line->bytes + from, static_cast<size_t>(n));
  }
  cut->length = static_cast<int16_t>(cut->length + n);
  edit_remove_range(line, from, to);
}

}  // namespace

int16_t edit_word_start_before(const edit_line* line) {
  int16_t start = 0;
  bool in_word = false;
  for (int16_t i = 0; i < line->cursor; i = static_cast<int16_t>(i + edit_width_of(line, i))) {
    const bool blank = edit_blank_at(line, i);
    if (!blank && !in_word) start = i;
    in_word = !blank;
  }
  return start;
}

int16_t edit_word_end_after(const edit_line* line) {
  int16_t i = line->cursor;
  while (i < line->length && edit_blank_at(line, i)) i = static_cast<int16_t>(i + edit_width_of(line, i));
  while (i < line->length && !edit_blank_at(line, i)) i = static_cast<int16_t>(i + edit_width_of(line, i));
  return i;
}

int16_t edit_run_start(const edit_line* line) {
  int16_t start = 0;
  for (int16_t i = 0; i < line->cursor;) {
    const int16_t w = edit_width_of(line, i);
    if (edit_blank_at(line, i)) start = static_cast<int16_t>(i + w);
    i = static_cast<int16_t>(i + w);
  }
  return start;
}

void edit_move_to(edit_line* line, int16_t at) {
  if (at < 0) at = 0;
  if (at > line->length) at = line->length;
  line->cursor = at;
}

void edit_cut_to_end(edit_line* line, edit_cut* cut, bool join) {
  edit_cut_range(line, line->cursor, line->length, cut, join, false);
}

void edit_cut_to_start(edit_line* line, edit_cut* cut, bool join) {
  edit_cut_range(line, 0, line->cursor, cut, join, true);
}

void edit_cut_word_before(edit_line* line, edit_cut* cut, bool join) {
  edit_cut_range(line, edit_word_start_before(line), line->cursor, cut, join, true);
}

int16_t edit_put(edit_line* line, const uint8_t* bytes, int16_t length) {
  int16_t i = 0;
  while (i < length) {
    if (!cp932_is_lead(bytes[i])) {
      if (!edit_insert_single(line, bytes[i])) break;
      ++i;
      continue;
    }
    if (i + 1 >= length || !edit_insert_double(line, bytes[i], bytes[i + 1])) break;
    i = static_cast<int16_t>(i + 2);
  }
  return i;
}

void edit_set(edit_line* line, const uint8_t* bytes, int16_t length) {
  edit_clear(line);
  if (length > EDIT_SIZE) length = EDIT_SIZE;
  if (length > 0) std::memcpy(line->bytes, bytes, static_cast<size_t>(length));
  line->length = length;
  line->cursor = length;
}

void edit_follow_cursor(edit_line* line, int16_t columns) {
  // Each step moves the view 8 bytes (or just enough on a narrow row) towards the cursor;
  // a whole line is at most 32 steps away.
  for (int step = 0; step < 2 * EDIT_SIZE / EDIT_MARGIN; ++step) {
    const int16_t before = line->scroll;
    edit_update_view(line, columns);
    if (line->scroll == before) return;
  }
}
