// The console state and the video services the console rests on, over the BIOS video
// services: the geometry, rows turned into the cells to show, the cursor.
#include "console/video.h"

#include "pc/bios.h"

console_state console;

void video_find_geometry() {
  console.screen_columns = bios_video_columns();
  uint8_t* shadow = bios_shadow_buffer();
  if (shadow != nullptr) {
    console.buffer = shadow;
    console.screen_rows = static_cast<int16_t>(bios_font_rows_minus_one() + 1);
  } else {
    console.buffer = bios_text_memory();
    console.screen_rows = static_cast<int16_t>(bios_data_rows_minus_one() + 1);
  }
  // A row count byte of 255 means 256 rows, one more than any buffer holds.
  if (console.screen_rows > DISPLAY_MAX_SIDE) console.screen_rows = DISPLAY_MAX_SIDE;
}

// Rows to cells: `row_count` rows of screen_columns cells from the first cell of `first_row`.
void video_refresh(int16_t first_row, int16_t row_count, int16_t moved) {
  if (console.buffer == nullptr || first_row < 0 || row_count < 0) return;
  if (first_row > DISPLAY_MAX_SIDE) return;
  // No buffer has more rows: the cell counts stay within 16 bits.
  if (row_count > DISPLAY_MAX_SIDE - first_row) row_count = static_cast<int16_t>(DISPLAY_MAX_SIDE - first_row);
  bios_update_screen(static_cast<uint16_t>(first_row * console.screen_columns),
                     static_cast<uint16_t>(row_count * console.screen_columns), moved);
}

// Places the cursor on display page 0; only the low 8 bits of each coordinate count.
void video_set_cursor(int16_t column, int16_t row) {
  bios_set_cursor(0, static_cast<uint8_t>(row & 0xFF), static_cast<uint8_t>(column & 0xFF));
}
