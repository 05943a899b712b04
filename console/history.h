// The message history: a ring of screen-wide lines, the history window that shows part of
// it, and scrolling back and forth.
#pragma once
#include <cstdint>

constexpr int16_t HISTORY_LINE = 256;      // bytes of one slot
constexpr int16_t HISTORY_CAPACITY = 50;   // slots, unless the window needs more

// Allocates the ring for a window of console.history_rows rows from the far heap (50
// slots, or one more than the window has rows when that is more), fills it with zero
// bytes and resets head, top and the first-lap flag; registers the drawing of the window
// as the display's draw hook. Returns 0, or -1 when the heap is exhausted (there is no
// ring then).
int16_t history_open();
// Frees the ring, if there is one, and withdraws the draw hook.
void history_close();

// Stores a text (null: nothing) as lines of at most screen_columns bytes, each ending between
// two characters, and asks for the window rows it changed to be shown; they are drawn into
// the shadow buffer before the display reads it.
void history_append(const char* text);
// Has the whole window drawn from the ring and shown.
void history_redraw();
// Moves the window by up to |n| lines (positive: newer), then has it redrawn.
void history_scroll(int16_t n);

// Inspection, for tests.
int16_t history_capacity();
int16_t history_head();
int16_t history_top();
int16_t history_first_lap();
const uint8_t* history_slot(int16_t slot);  // null when there is no ring
