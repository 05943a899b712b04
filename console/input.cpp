// The input line on the input row: takes one key per call from the PC keyboard, edits the
// line or scrolls the history, and redraws the row.
#include "console/input.h"

#include "console/edit.h"
#include "console/history.h"
#include "console/video.h"
#include "pc/bios.h"
#include "text/cp932.h"
#include "pc/dos.h"

namespace {

// read_key values of the keys the editor knows: character codes, or 0xFF00 | scan code.
constexpr int16_t READ_ENTER = CHAR_ENTER;
constexpr int16_t READ_BACKSPACE = CHAR_BACKSPACE;
constexpr int16_t READ_UP = read_key_of_scan(SCAN_UP);
constexpr int16_t READ_PGUP = read_key_of_scan(SCAN_PGUP);
constexpr int16_t READ_LEFT = read_key_of_scan(SCAN_LEFT);
constexpr int16_t READ_RIGHT = read_key_of_scan(SCAN_RIGHT);
constexpr int16_t READ_DOWN = read_key_of_scan(SCAN_DOWN);
constexpr int16_t READ_PGDN = read_key_of_scan(SCAN_PGDN);
constexpr int16_t READ_DELETE = read_key_of_scan(SCAN_DELETE);

edit_line line;

// Writes the visible part of the line into the input row, then has it shown and places
// the cursor.
void input_draw() {
  if (console.buffer == nullptr || console.screen_columns < 1) return;
  for (int16_t j = 0; j < console.screen_columns; j++) {
    int pos = line.scroll + j;
    uint8_t* cell = video_cell(console.input_row, j);
    cell[0] = pos < line.length ? line.bytes[pos] : 0;
    cell[1] = BAR_ATTR;
  }
  video_refresh(console.input_row, 1);
  // A full line puts the cursor past the row's right edge; the cursor service keeps only
  // 8 bits of a column, so 256 would land on column 0: stop at the last column there is.
  int column = line.cursor - line.scroll;
  if (column > DISPLAY_MAX_SIDE) column = DISPLAY_MAX_SIDE;
  video_set_cursor(static_cast<int16_t>(column), console.input_row);
}

// A lead byte was typed: its trail byte is already waiting. Without one (no key, or a key
// that cannot be a trail byte) the half character is dropped rather than stored.
void input_double(uint8_t lead) {
  int16_t trail = read_key();
  if (trail < 0 || trail > 0xFF || !cp932_is_trail(static_cast<uint8_t>(trail))) return;
  edit_insert_double(&line, lead, static_cast<uint8_t>(trail));
}

// Acts on one key other than Enter.
void input_key(int16_t key) {
  switch (key) {
    case READ_BACKSPACE: edit_backspace(&line); return;
    case READ_DELETE: edit_delete(&line); return;
    case READ_LEFT: edit_left(&line); return;
    case READ_RIGHT: edit_right(&line); return;
    case READ_UP: history_scroll(-1); return;
    case READ_DOWN: history_scroll(1); return;
    case READ_PGUP: history_scroll(static_cast<int16_t>(-(console.history_rows / 2))); return;
    case READ_PGDN: history_scroll(static_cast<int16_t>(console.history_rows / 2)); return;
    default: break;
  }
  if (key < 0x20) return;  // other control characters, keys without a character, -1
  uint8_t b = static_cast<uint8_t>(key);
  if (cp932_is_lead(b)) input_double(b);
  else edit_insert_single(&line, b);
}

}  // namespace

int16_t read_key() {
  pc_key key = 0;
  if (!bios_key_peek(&key)) return -1;
  if ((key & 0xFF) != 0) return dos_direct_input();
  return read_key_of_scan(static_cast<uint8_t>(bios_key_read() >> 8));
}

void input_reset() {
  edit_clear(&line);
  input_draw();
}

int16_t input_poll(char* dest, int16_t limit) {
  if (!dos_input_status()) return 0;
  int16_t key = read_key();
  if (key == READ_ENTER) {
    edit_finish(&line, dest, limit);
    return 1;
  }
  input_key(key);
  edit_update_view(&line, console.screen_columns);
  input_draw();
  return 0;
}

int16_t input_length() { return line.length; }
int16_t input_cursor() { return line.cursor; }
int16_t input_scroll() { return line.scroll; }
const uint8_t* input_bytes() { return line.bytes; }
