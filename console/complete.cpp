// Completing the word before the cursor to a nickname: the matches, their common start and
// the cycle through them.
#include "console/complete.h"

#include <cstring>

#include "text/ascii.h"
#include "text/cp932.h"

namespace {

// True when the characters at a[i] and b[j] are the same, ASCII letters in any case.
bool complete_same(const uint8_t* a, int16_t wa, const uint8_t* b, int16_t wb) {
  if (wa != wb) return false;
  if (wa == 1) return ascii_upper(a[0]) == ascii_upper(b[0]);
  return a[0] == b[0] && a[1] == b[1];
}

// Replaces line[cycle->start, cursor) with `name` and, when `whole`, what follows a name put
// in. False (nothing changed) when the result would not fit the line.
bool complete_put(edit_line* line, const complete_cycle* cycle, const char* name, int16_t name_length, bool whole) {
  const char* after = "";
  if (whole) {
    const bool blank_follows = line->cursor < line->length && line->bytes[line->cursor] == ' ';
    after = cycle->start == 0 ? ": " : (blank_follows ? "" : " ");
  }
  const int16_t after_length = static_cast<int16_t>(std::strlen(after));
  const int16_t replaced = static_cast<int16_t>(line->cursor - cycle->start);
  if (line->length - replaced + name_length + after_length > EDIT_SIZE) return false;
  // Room is checked: the removal and the insertions below never drop a character.
  edit_remove_range(line, cycle->start, line->cursor);
  edit_put(line, reinterpret_cast<const uint8_t*>(name), name_length);
  edit_put(line, reinterpret_cast<const uint8_t*>(after), after_length);
  return true;
}

}  // namespace

bool complete_matches(const char* name, const uint8_t* word, int16_t length) {
  const uint8_t* n = reinterpret_cast<const uint8_t*>(name);
  const int16_t name_length = static_cast<int16_t>(std::strlen(name));
  int16_t i = 0;
  while (i < length) {
    if (i >= name_length) return false;
    const int16_t w = edit_char_bytes(word, i, length);
    if (!complete_same(n + i, edit_char_bytes(n, i, name_length), word + i, w)) return false;
    i = static_cast<int16_t>(i + w);
  }
  return true;
}

int16_t complete_common_length(const char* a, const char* b) {
  const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
  const int16_t la = static_cast<int16_t>(std::strlen(a)), lb = static_cast<int16_t>(std::strlen(b));
  int16_t i = 0;
  while (i < la && i < lb) {
    const int16_t w = edit_char_bytes(x, i, la);
    if (!complete_same(x + i, w, y + i, edit_char_bytes(y, i, lb))) break;
    i = static_cast<int16_t>(i + w);
  }
  return i;
}

bool complete_tab(edit_line* line, complete_cycle* cycle, const char* const* names, int count, bool again) {
  if (again && cycle->active && cycle->count > 0) {
    const char* name = cycle->matches[cycle->next];
    cycle->next = (cycle->next + 1) % cycle->count;
    return complete_put(line, cycle, name, static_cast<int16_t>(std::strlen(name)), true);
  }
  cycle->active = false;
  cycle->start = edit_run_start(line);
  cycle->count = 0;
  cycle->next = 0;
  const uint8_t* word = line->bytes + cycle->start;
  const int16_t word_length = static_cast<int16_t>(line->cursor - cycle->start);
  for (int i = 0; i < count && cycle->count < NAMES_MAX + 1; ++i) {
    if (names[i] == nullptr || std::strlen(names[i]) >= static_cast<size_t>(NAMES_BYTES)) continue;
    if (complete_matches(names[i], word, word_length)) std::strcpy(cycle->matches[cycle->count++], names[i]);
  }
  if (cycle->count == 0) return false;
  cycle->active = true;
  const char* first = cycle->matches[0];
  if (cycle->count == 1) {
    cycle->next = 0;
    return complete_put(line, cycle, first, static_cast<int16_t>(std::strlen(first)), true);
  }
  int16_t common = static_cast<int16_t>(std::strlen(first));
  for (int i = 1; i < cycle->count; ++i) {
    const int16_t shared = complete_common_length(first, cycle->matches[i]);
    if (shared < common) common = shared;
  }
  return complete_put(line, cycle, first, common, false);
}
