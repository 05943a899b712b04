// What shows the emulated PC's display: a small table of operations. The program's is the
// terminal's (pc/terminal); the unit tests install one that keeps the screen in memory.
#pragma once
#include <cstdint>

#include "pc/cells.h"

struct display_backend {
  // Takes the screen. `shadow` is the shadow buffer whose cells `update` names (room for
  // DISPLAY_MAX_CELLS cells); the geometry found goes to *columns and *rows (1..255).
  // Returns 0, or -1 with nothing taken.
  int16_t (*open)(const uint8_t* shadow, uint8_t* columns, uint8_t* rows);
  // Why the last open failed, one line for the user (no line end); null when it did not.
  const char* (*failure)();
  // Gives the screen back; safe when it is not taken.
  void (*close)();
  // Cells [first, first + count) are to be shown; `moved` as bios_update_screen has it.
  void (*update)(uint16_t first, uint16_t count, int16_t moved);
  void (*set_cursor)(uint8_t row, uint8_t column);
  // The program is about to wait: show what is pending now.
  void (*flush)();
  // The procedure to call before the shadow buffer's cells are read (display_set_draw_hook).
  void (*set_draw_hook)(void (*hook)());
  // Optional, null for a display like the terminal's: whether it keeps a DOS/V shadow
  // buffer (else the console draws into the colour text memory), and what the BIOS data
  // byte 0040:0084 says (else rows - 1).
  bool (*keeps_shadow)();
  uint8_t (*data_rows_minus_one)();
  // Optional: rings the display's bell (bios_bell); null for a display without one.
  void (*bell)();
  // Optional, null for a display whose size never changes: with `resized` set, the display
  // takes a new size when it gets one (1..255 each way) and calls `resized` with it, in
  // ordinary context, before it shows anything at that size; null, it keeps its size.
  void (*set_resize_hook)(void (*resized)(uint8_t columns, uint8_t rows));
  // Optional, null for a display that shows a frame whenever asked: microseconds before the
  // program about to wait should have the pending frame shown (flush), 0 for now. The wait
  // sleeps at most that long, so nothing stays unshown longer.
  int (*flush_due_us)();
};
