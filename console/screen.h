// Taking the screen over for the conversation and giving it back.
#pragma once
#include <cstdint>

// Finds the geometry, clears the screen, draws the title, sets up the history ring and the
// empty input line. 0 when open; -1 when there is no display or no room for the ring.
int16_t screen_open();
// Writes ESC "[2J" to standard output, frees the ring and gives the display back.
void screen_close();
