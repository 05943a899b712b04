// A display backend that keeps the screen in memory, for the console's unit tests (and the
// fuzz targets): it draws nothing and records every update and cursor request, on the
// shadow-buffer path and the colour-text-memory path alike. display_flush is its frame: the
// console's draw hook runs, so the shadow buffer holds what a frame would show.
#pragma once
#include <cstdint>

// Installs it as the display's backend: the next display_open finds a screen of the given
// size; `shadow` chooses between the DOS/V shadow-buffer path and the colour-text-memory
// path. The BIOS data byte agrees with the rows until memory_display_set_data_rows.
void memory_display_use(uint8_t columns, uint8_t rows, bool shadow);
// The BIOS data byte 0040:0084 reads `rows_minus_one` instead of rows - 1, as on a PC whose
// BIOS data disagrees with its font information (until the next memory_display_use). Lets
// a test tell which of the two the console used.
void memory_display_set_data_rows(uint8_t rows_minus_one);

// The screen gets a new size, as a resized terminal does: with a resize hook (the console's,
// with `resize = relayout`) the display takes it and the console lays itself out anew, and
// true is returned; without one the display keeps its size (false). Either way the next
// open finds the new size.
bool memory_display_resize(uint8_t columns, uint8_t rows);

// From now on a frame pending when a wait begins is due `due_us` microseconds later, as a
// display that paces its frames has it (0, the default: at once). Until memory_display_use.
void memory_display_pace(int due_us);
// The frames (display_flush, or a wait's) since memory_display_use.
int memory_display_flushes();

// From now on every open fails, display_failure giving `why`; null: opens succeed again (as
// after the next memory_display_use).
void memory_display_fail_open(const char* why);

enum memory_record_kind : uint8_t { MEMORY_UPDATE, MEMORY_CURSOR, MEMORY_BELL };
// One request the display passed on. UPDATE: first cell index in `a`, cell count in `b`,
// the rows moved in `moved`. CURSOR: row in `a`, column in `b`. BELL: a ring.
struct memory_record {
  memory_record_kind kind;
  uint16_t a;
  uint16_t b;
  int16_t moved = 0;
};
// The requests recorded since the display opened or the last clear, oldest first; returns
// how many (at most 8192 are kept).
int memory_display_records(const memory_record** records);
void memory_display_clear();
