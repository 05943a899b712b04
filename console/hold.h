// Holding the screen once the conversation cannot go on: the last row says why and
// "press any key", the history can still be scrolled, and any other key ends the hold.
#pragma once

// Begins the hold: the keys already typed are dropped (they were meant for the input line,
// and must not end a hold before it is seen), then the status row shows `why` (code page
// 932, cut between characters so that " -- press any key" after it stays in view).
void hold_begin(const char* why);
// Takes at most one key: false while the hold goes on (no key, or Up, Down, PgUp or PgDn,
// which scroll the history as they always do); true once any other key was taken, which
// ends the hold.
bool hold_key_step();
// The console has a new geometry: a hold in force shows its notice again, cut for the new
// width as hold_begin cuts it.
void hold_relayout();
// A console opened anew holds nothing (screen_open).
void hold_forget();
