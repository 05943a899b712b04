// The console state and the two video services the console rests on: showing rows of the
// shadow buffer and placing the cursor, both through the BIOS video services.
#include "console/video.h"

#include "pc/bios.h"

console_state console;

// Asks the display to show `row_count` whole rows from `first_row` (a count of cells).
void video_refresh(int16_t first_row, int16_t row_count) {
  if (console.buffer == nullptr || first_row < 0 || row_count < 0) return;
  const uint8_t* first = console.buffer + first_row * console.screen_columns * 2;
  bios_update_screen(first, static_cast<uint16_t>(row_count * console.screen_columns));
}

// Passes the history's scroll on to the display (a hint: nothing is drawn).
void video_scroll_hint(int16_t first_row, int16_t row_count, int16_t lines) {
  if (console.buffer == nullptr || first_row < 0 || row_count <= 0 || row_count > 255 || lines == 0) return;
  const uint8_t* first = console.buffer + first_row * console.screen_columns * 2;
  bios_scroll_hint(first, static_cast<uint8_t>(row_count), lines);
}

// Places the cursor on display page 0; only the low 8 bits of each coordinate count.
void video_set_cursor(int16_t column, int16_t row) {
  bios_set_cursor(0, static_cast<uint8_t>(row & 0xFF), static_cast<uint8_t>(column & 0xFF));
}
