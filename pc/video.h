// BIOS video services of the emulated PC, over the display that stands behind them: the
// terminal (always with a shadow buffer) or, for tests, an in-memory screen.
#pragma once
#include <cstdint>

// Takes the display for the console: the terminal on /dev/tty unless display_use_memory
// was called. Returns 0, or -1 when there is no terminal to draw on.
int16_t display_open();
// Gives the display back (terminal modes, main screen, cursor). Safe to call when closed.
void display_close();

// INT 10h AH=0Fh: columns of the current text mode (1..255).
uint8_t bios_video_columns();
// INT 10h AH=FEh: the DOS/V text shadow buffer, or nullptr when the display keeps none.
uint8_t* bios_shadow_buffer();
// INT 10h AX=1130h BH=01h: the font information's DL, rows - 1.
uint8_t bios_font_rows_minus_one();
// BIOS data area byte 0040:0084: rows - 1.
uint8_t bios_data_rows_minus_one();
// The colour text memory at B800:0000.
uint8_t* bios_text_memory();
// INT 10h AH=FFh: shows `count` cells starting at `first`, a cell of the shadow buffer.
// A display without a shadow buffer ignores the request (its memory shows at once).
void bios_update_screen(const uint8_t* first, uint16_t count);
// INT 10h AH=02h: moves the cursor of display page `page`.
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column);

// ---- The in-memory display, for unit tests of the console ----
// It keeps both buffers in memory (255 x 255 cells each), draws nothing and records every
// update and cursor request, on the shadow-buffer path and the text-memory path alike.

// The next display_open uses an in-memory screen of the given size; `shadow` chooses
// between the DOS/V shadow-buffer path and the colour-text-memory path.
void display_use_memory(uint8_t columns, uint8_t rows, bool shadow);
// The next display_open uses the terminal again (the default).
void display_use_terminal();
// The in-memory display's BIOS data byte 0040:0084 reads `rows_minus_one` instead of
// rows - 1, as on a PC whose BIOS data disagrees with its font information (until the next
// display_use_memory). Lets a test tell which of the two the console used.
void display_set_data_rows(uint8_t rows_minus_one);

enum display_record_kind : uint8_t { DISPLAY_UPDATE, DISPLAY_CURSOR };
// One request seen by the in-memory display. UPDATE: first cell index, cell count.
// CURSOR: row, column.
struct display_record {
  display_record_kind kind;
  uint16_t a;
  uint16_t b;
};
// The requests recorded since the last clear, oldest first; returns how many.
int display_records(const display_record** records);
void display_clear_records();
