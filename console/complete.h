// Nickname completion on the input line: the word before the cursor completed to the
// longest start the matching names share, then, Tab after Tab, to each of them in turn.
// Pure: the names are given.
#pragma once
#include <cstdint>

#include "console/edit.h"
#include "console/names.h"

// True when `name` begins with the `length` bytes of `word`, character by character, ASCII
// letters in any case (a double-byte character only as itself: its trail byte never folds).
bool complete_matches(const char* name, const uint8_t* word, int16_t length);
// Bytes of the longest start that `a` and `b` share, by the same comparison.
int16_t complete_common_length(const char* a, const char* b);

// A cycle of Tabs: the matches found by the first, and where the word began.
struct complete_cycle {
  bool active = false;
  int16_t start = 0;  // where the completed word begins in the line
  int count = 0;      // matches, in the order the names were given
  int next = 0;       // the match the next Tab puts in
  char matches[NAMES_MAX + 1][NAMES_BYTES];
};

// A Tab. `again`: the key before was a Tab of this cycle, which then puts in the next match
// (after the name ": " at the start of the line, else a blank unless one follows). Otherwise
// a new cycle: the word before the cursor (edit_run_start) against `names` (count of them,
// in the order to offer them): one match is put in whole as above; several, their longest
// common start (as the first match spells it). No match, or a change that would not fit the
// line: nothing changes, and false.
bool complete_tab(edit_line* line, complete_cycle* cycle, const char* const* names, int count, bool again);
