// The input line on the input row: takes one key per call from the PC keyboard, edits the
// line or scrolls the history, and redraws the row.
#include "console/input.h"

#include "console/edit.h"
#include "console/history.h"
#include "console/video.h"
#include "pc/bios.h"
#include "text/cp932.h"
#include "pc/dos.h"
#include "settings/settings.h"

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
constexpr int16_t READ_ALT_END = read_key_of_scan(SCAN_ALT_END);
constexpr int16_t READ_CTRL_END = read_key_of_scan(SCAN_CTRL_END);

edit_line line;

// Writes the visible part of the line into the input row, then has it shown and places
// the cursor.
void input_draw() {
  if (console.buffer == nullptr || console.screen_columns < 1) return;
  uint8_t shown[EDIT_SIZE];
  edit_view(&line, console.screen_columns, shown);
  for (int16_t j = 0; j < console.screen_columns; j++) {
    uint8_t* cell = video_cell(console.input_row, j);
    cell[0] = shown[j];
    cell[1] = BAR_ATTR;
  }
  video_refresh(console.input_row, 1);
  // A full line puts the cursor past the row's right edge; the cursor service keeps only
  // 8 bits of a column, so 256 would land on column 0: stop at the last column there is.
  int column = line.cursor - line.scroll;
  if (column > DISPLAY_MAX_SIDE) column = DISPLAY_MAX_SIDE;
  video_set_cursor(static_cast<int16_t>(column), console.input_row);
}

// One key as the editor takes it: a read_key value and, for the lead byte of a double-byte
// character, the trail byte typed with it (-1 when none was waiting).
struct input_key {
  int16_t value;
  int16_t trail;
};

input_key input_take_key() {
  input_key key{read_key(), -1};
  if (key.value >= 0 && key.value <= 0xFF && cp932_is_lead(static_cast<uint8_t>(key.value))) key.trail = read_key();
  return key;
}

void input_backspace() { edit_backspace(&line); }
void input_delete() { edit_delete(&line); }
void input_left() { edit_left(&line); }
void input_right() { edit_right(&line); }
void input_line_up() { history_scroll(-1); }
void input_line_down() { history_scroll(1); }
void input_page_up() { history_scroll(static_cast<int16_t>(-(console.history_rows / 2))); }
void input_page_down() { history_scroll(static_cast<int16_t>(console.history_rows / 2)); }
// The `marker` setting's keys: the window to the newest line; without it they do nothing.
void input_to_newest() {
  if (settings().marker) history_to_newest();
}

// What each key the editor knows does: one row a key. A key without a row and without a
// character (below 0x20: the other control characters, every other scan code) changes
// nothing and only redisplays the line.
struct input_binding {
  int16_t key;
  void (*edit)();  // null for the row that finishes the line
};
constexpr input_binding INPUT_BINDINGS[] = {
    {READ_ENTER, nullptr},
    {READ_BACKSPACE, input_backspace},
    {READ_DELETE, input_delete},
    {READ_LEFT, input_left},
    {READ_RIGHT, input_right},
    {READ_UP, input_line_up},
    {READ_DOWN, input_line_down},
    {READ_PGUP, input_page_up},
    {READ_PGDN, input_page_down},
    // The `marker` setting: Alt-End and Ctrl-End bring the history to its newest line.
    {READ_ALT_END, input_to_newest},
    {READ_CTRL_END, input_to_newest},
};

const input_binding* input_binding_of(int16_t key) {
  for (const input_binding& b : INPUT_BINDINGS)
    if (b.key == key) return &b;
  return nullptr;
}

// A typed character: inserted at the cursor. A lead byte without its trail (none waiting, or
// a key that cannot be one) is dropped rather than stored.
void input_insert(const input_key& key) {
  if (key.value < 0x20) return;  // no character: nothing to insert
  const uint8_t b = static_cast<uint8_t>(key.value);
  if (!cp932_is_lead(b)) {
    edit_insert_single(&line, b);
    return;
  }
  if (key.trail < 0 || key.trail > 0xFF || !cp932_is_trail(static_cast<uint8_t>(key.trail))) return;
  edit_insert_double(&line, b, static_cast<uint8_t>(key.trail));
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
  const input_key key = input_take_key();
  const input_binding* binding = input_binding_of(key.value);
  if (binding != nullptr && binding->edit == nullptr) {
    edit_finish(&line, dest, limit);
    return 1;
  }
  if (binding != nullptr) binding->edit();
  else input_insert(key);
  edit_update_view(&line, console.screen_columns);
  input_draw();
  return 0;
}

int16_t input_length() { return line.length; }
int16_t input_cursor() { return line.cursor; }
int16_t input_scroll() { return line.scroll; }
const uint8_t* input_bytes() { return line.bytes; }
