// Console state and the video services the console rests on: finding the screen's geometry,
// making rows of the shadow buffer visible and placing the cursor.
#pragma once
#include <cstdint>

constexpr uint8_t TEXT_ATTR = 0x0F;  // history window; every cell when the screen is cleared
constexpr uint8_t BAR_ATTR = 0x9F;   // title row and input row

// Found by screen_open, valid until the end of the run; shared by console/ only.
struct console_state {
  uint8_t* buffer = nullptr;   // row 0, column 0 of the shadow buffer (2 bytes a cell)
  int16_t screen_columns = 0;  // 1..255
  int16_t screen_rows = 0;
  int16_t history_rows = 0;    // screen_rows - 3
  int16_t input_row = 0;       // screen_rows - 2
};
extern console_state console;

// The cell of row r, column k: character byte, then attribute byte.
inline uint8_t* video_cell(int16_t row, int16_t column) {
  return console.buffer + (row * console.screen_columns + column) * 2;
}

// The columns, the buffer (the DOS/V shadow buffer, else the colour text memory) and the
// rows of the open display, into `console`.
void video_find_geometry();
// Asks the display to show `row_count` whole rows from `first_row`. `moved`: their text
// moved that many rows up (down when negative) since they were last shown; 0 when it did
// not (a hint the display may use to move the text instead of drawing it again).
void video_refresh(int16_t first_row, int16_t row_count, int16_t moved = 0);
// Places the cursor (low 8 bits of each coordinate) on display page 0.
void video_set_cursor(int16_t column, int16_t row);
