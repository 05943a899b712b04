// The display of the emulated PC: the DOS/V shadow buffer and the colour text memory, shown
// by the terminal (always with a shadow buffer) or, for tests, kept in an in-memory screen.
// The BIOS video services of pc/bios.h rest on it.
#pragma once
#include <cstdint>

// Columns and rows a display has at most: the BIOS reports each in one byte.
constexpr int DISPLAY_MAX_SIDE = 255;

// Takes the display for the console: the terminal on /dev/tty unless display_use_memory
// was called. Returns 0, or -1 when there is no terminal to draw on.
int16_t display_open();
// Gives the display back (terminal modes, main screen, cursor). Safe to call when closed.
void display_close();

// The geometry found by display_open: columns (1..255) and rows.
uint8_t display_columns();
uint8_t display_rows();
// The BIOS data area's rows - 1 (display_rows() - 1 unless a test says otherwise).
uint8_t display_data_rows_minus_one();
// The DOS/V text shadow buffer, or nullptr when the display keeps none.
uint8_t* display_shadow_buffer();
// The colour text memory (B800:0000).
uint8_t* display_text_memory();
// Shows `count` cells starting at `first`, a cell of either buffer; only the shadow buffer
// is drawn by the terminal (the text memory would show at once on a PC).
void display_update(const uint8_t* first, uint16_t count);
// The `row_count` whole rows from `first` (a row's first cell) moved `lines` rows up (down
// when negative) since they were last shown: a terminal moves their text instead of
// drawing it again. Only a hint; the rows are still shown by display_update.
void display_scroll_hint(const uint8_t* first, uint16_t row_count, int16_t lines);
// Moves the visible cursor.
void display_set_cursor(uint8_t row, uint8_t column);
// The terminal shows the requests by frames: this writes the changes not yet on it now
// (the program is about to wait). Does nothing when none are pending, or in memory.
void display_flush();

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

enum display_record_kind : uint8_t { DISPLAY_UPDATE, DISPLAY_CURSOR, DISPLAY_SCROLL };
// One request seen by the in-memory display. UPDATE: first cell index, cell count.
// CURSOR: row, column. SCROLL: first cell index, row count, and in `lines` the rows moved.
struct display_record {
  display_record_kind kind;
  uint16_t a;
  uint16_t b;
  int16_t lines = 0;
};
// The requests recorded since the last clear, oldest first; returns how many.
int display_records(const display_record** records);
void display_clear_records();
