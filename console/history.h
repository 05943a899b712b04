// The message history: a ring of screen-wide lines, the history window that shows part of
// it, and scrolling back and forth.
#pragma once
#include <cstdint>

#include "console/video.h"

constexpr int16_t HISTORY_LINE = 256;      // bytes of one slot
constexpr int16_t HISTORY_CAPACITY = 50;   // slots, unless the window or `scrollback` needs more

// How a text is drawn: `attr` on every cell of its rows, and bytes [span_from, span_from +
// span_length) of the text (a sender's "[name]") in `span_attr`. The default is the text
// attribute throughout. With `span_named` the span is a "[name]" (brackets included) whose
// attribute is its name's colour, which the hook given to history_set_name_attr works out
// from the name's bytes: when a row of it is first drawn (a flood stores many texts that are
// never drawn), or at once when the span is cut over two rows; `span_attr` is not read then.
struct history_style {
  uint8_t attr = TEXT_ATTR;
  uint8_t span_attr = TEXT_ATTR;
  int16_t span_from = 0;
  int16_t span_length = 0;
  bool span_named = false;
};

// The attribute of a name (its bytes between the brackets of a "[name]" span): the rule the
// texts that ask for it (span_named) are drawn by. Null: such a span is in the text attribute.
using history_name_attr = uint8_t (*)(const uint8_t* name, int length);
void history_set_name_attr(history_name_attr attr_of);

// What one slot keeps beside its piece, so that scrolling back draws it as it came: the
// text's attribute, the part of the span that lies in this piece (columns), whether the
// piece ends a text that arrived out of view and has not been shown since (the marker's),
// and whether it is its text's first piece (so that a text's pieces can be joined and cut
// again at a new width); and the piece's length, so that a slot written again is not read.
// `named`: the span is a whole "[name]" whose attribute is not worked out yet (span_attr is
// then not read).
struct history_slot_style {
  uint8_t attr;
  uint8_t span_attr;
  uint8_t span_from;
  uint8_t span_length;
  uint8_t unseen;
  uint8_t begins;
  uint8_t length;  // bytes of the piece in the slot (it is followed by zero bytes); 0: empty
  uint8_t named;
};

// The marker (`marker` setting) counts the texts it names up to this; more shows as "9999+".
constexpr int32_t HISTORY_MARKER_MAX = 9999;

// Allocates the ring for a window of console.history_rows rows from the far heap: the
// `scrollback` setting's slots (50 by default), or one more than the window has rows when
// that is more, each with its style, in one block; fills it with zero bytes and resets head,
// top and the first-lap flag; registers the drawing of the window as the display's draw
// hook. The history's settings (scrollback, timestamps, marker, resize) are taken now, for
// as long as the ring lives; with `resize = relayout` the block also holds a second ring of
// room for every window a display can have (253 rows) and a text, which history_relayout
// cuts the texts again into. Returns 0, or -1 when the heap is exhausted (there is no ring
// then).
int16_t history_open();
// Frees the ring, if there is one, and withdraws the draw hook.
void history_close();

// Stores a text (null: nothing) as lines of at most screen_columns bytes, each ending between
// two characters, and asks for the window rows it changed to be shown; they are drawn into
// the shadow buffer before the display reads it. With the `timestamps` setting a text that
// is not empty is stored after the local time, "HH:MM " (the log gets it without).
void history_append(const char* text);
// The same, drawn in `style` (offsets of the span within `text`).
void history_append_styled(const char* text, const history_style& style);
// Has the whole window drawn from the ring and shown.
void history_redraw();
// Moves the window by up to |n| lines (positive: newer), then has it redrawn.
void history_scroll(int16_t n);
// Moves the window on until the newest line is on its last row (it follows from then on),
// then has it redrawn.
void history_to_newest();
// The console has a new geometry (resize = relayout; nothing otherwise): the texts the ring
// holds are joined from their pieces and cut again at the new width, each with its style,
// into as many slots as the new window needs (what appending them again, oldest first,
// would leave: the newest kept when they no longer all fit). The window then shows the
// newest line on its last row and follows, or, when all the lines fit in it, shows them from
// its first row; a window that was scrolled back keeps the text it showed on its first row
// there (from the part of it that was there), unless that would leave rows below the
// newest line. The marker's count is kept and shown again. Without a history row (fewer than
// 4 rows) nothing is cut: the texts wait, as they are, for the next window.
void history_relayout();

// Inspection, for tests.
int16_t history_capacity();
int16_t history_head();
int16_t history_top();
int16_t history_first_lap();
const uint8_t* history_slot(int16_t slot);  // null when there is no ring
// The slot's style as it is drawn (a name's attribute worked out first); null when there is
// no ring.
const history_slot_style* history_style_of(int16_t slot);
// Texts that arrived out of view and have not been shown since, those the ring no longer
// holds included (what the marker counts); 0 once the newest line is in view.
int32_t history_unseen();
