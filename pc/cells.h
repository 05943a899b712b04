// The text screen's cells as the emulated PC keeps them: rows of cells without gaps, two
// bytes a cell (character, attribute), at most 255 columns and 255 rows.
#pragma once

// Columns and rows a display has at most: the BIOS reports each in one byte.
constexpr int DISPLAY_MAX_SIDE = 255;
// Cells a screen holds at most; a cell index (row * columns + column) always fits 16 bits.
constexpr int DISPLAY_MAX_CELLS = DISPLAY_MAX_SIDE * DISPLAY_MAX_SIDE;
