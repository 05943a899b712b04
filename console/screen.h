// Taking the screen over for the conversation and giving it back.
#pragma once
#include <cstdint>

// Finds the geometry, clears the screen, draws the title, sets up the history ring and the
// empty input line. 0 when open; -1 when there is no display or no room for the ring.
int16_t screen_open();
// Writes ESC "[2J" to standard output when the display was taken, frees the ring and gives
// the display back.
void screen_close();
// Why the last screen_open found no display to draw on, one line for the user (no line
// end); null when it found one (also when only the ring could not be had).
const char* screen_failure();
