// A frame written to the terminal in the terminal's own control strings (its terminfo
// description, as curses loaded it): a scroll of a band, spans of rendered glyphs and the
// cursor, gathered and written with one write(2) when the frame is complete.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/frame_diff.h"
#include "text/render.h"

// The string capability `name` of the terminal curses has set up, null when it has none
// (or an empty one); also the key table's lookup.
const char* term_out_string(const char* name);
// Copies terminal control text `s` (null: none) into out[0..size) without its padding
// directives ($<..>), which no pseudo-terminal needs, with a NUL after it. Returns its
// length; 0, with out "", when it does not fit whole.
size_t term_out_copy_text(const char* s, char* out, size_t size);

// How the terminal shows colours, as pc/terminal found it when it took the terminal.
struct term_out_colours {
  int count = 0;                // 0 without colour, else 8 or 16 usable colours
  bool default_colours = false;  // the terminal's own colours can be asked for
  bool own_background = false;   // black backgrounds drawn as the terminal's own
};

// Reads the control strings of the terminal curses has set up and works out the look of
// every PC attribute byte; frames go to `fd`. What the terminal's cursor and pen hold is
// unknown afterwards, as after term_out_forget.
void term_out_prepare(int fd, const term_out_colours& colours);
// True when the terminal can move a band of rows (a scroll region, or deleting and
// inserting lines); without, a frame draws moved rows again.
bool term_out_can_scroll();
// Something other than these procedures wrote to the terminal (curses entering the screen):
// its cursor and pen are unknown; `cleared` when it left the screen blank.
void term_out_forget(bool cleared);

// A frame on a terminal of `lines` x `cols`, in this order: begin, at most one scroll, at
// most one clear, spans (at most one a row), the cursor, write. Rows and columns count from
// the terminal's top left.
void term_out_begin(int lines, int cols);
// Moves the text of rows [top, bottom] `lines` rows up (down when negative); the rows it
// leaves show blanks. Needs term_out_can_scroll.
void term_out_scroll(const frame_scroll& band);
// Blanks the whole screen.
void term_out_clear();
// Draws `count` cells from (row, col): glyphs[i] is the glyph of column col + i, the right
// half of a double-width one (width 0) drawn with its left half. A span never starts on a
// right half, nor ends on a left half, and stays on the screen.
void term_out_span(int row, int col, const render_glyph* glyphs, int count);
// Leaves the terminal's cursor at (row, col).
void term_out_cursor(int row, int col);
// Writes the frame gathered since term_out_begin.
void term_out_write();
// Writes, at once, what sets the terminal's pen to its plain look: before curses gives the
// terminal back.
void term_out_plain();
