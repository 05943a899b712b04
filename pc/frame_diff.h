// What a terminal must be sent to show a new frame of text cells instead of the one it
// shows now: at most one scroll of a band of rows, then spans of columns to draw. Pure (no
// terminal), so that every case can be tested on its own.
#pragma once
#include <cstdint>

#include "pc/cells.h"

// A band of whole rows [top, bottom] whose text moved `lines` rows up (down when negative).
// On the terminal the rows the text leaves are blank afterwards.
struct frame_scroll {
  int top = 0;
  int bottom = -1;
  int lines = 0;  // 0: nothing moved
};

// Columns [from, to] of one row, to be drawn from the new frame's glyphs (render_row); a
// span never begins or ends inside a double-width character of the new frame.
struct frame_span {
  int row;
  int from;
  int to;
};

struct frame_changes {
  frame_scroll scroll;  // done first, when lines is not 0
  int span_count = 0;
  frame_span spans[DISPLAY_MAX_SIDE];  // at most one per row, top to bottom
};

// Compares the frame a terminal shows (`shown`) with the one it is to show (`next`), each
// `rows` rows of `columns` cells (character and attribute bytes, rows without gaps), and
// fills `out`. `hint` is a band the program says has moved since `shown` was written: its
// scroll is taken when it leaves fewer rows to draw, and every row is compared after it,
// so a wrong hint costs bytes, never a wrong screen. A band moved by as many lines as it
// has rows or more keeps nothing and is not scrolled. Rows left blank by the scroll are
// drawn whole. Needs a UTF-8 LC_CTYPE, as render_row does.
void frame_diff(const uint8_t* shown, const uint8_t* next, int columns, int rows, frame_scroll hint,
                frame_changes* out);
