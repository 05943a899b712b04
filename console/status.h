// The status row: the screen's last row, below the input row, which the console otherwise
// leaves empty. The settings show short notices there (texts that arrived out of view, why
// the connection was lost); without a setting nothing ever writes it.
#pragma once
#include <cstdint>

// Shows `text` (code page 932, cut between characters to the row) on the status row in
// attribute `attr`; a null or empty text empties the row. Nothing when the screen has no
// row below the input row.
void status_show(const char* text, uint8_t attr);
// Empties the status row (when it shows something).
void status_clear();
// True while the status row shows a text.
bool status_shown();
// What the status row shows, as cut to the row; "" when it shows nothing.
const char* status_text();
// The console start has cleared the screen: the row shows nothing (screen_open).
void status_forget();
