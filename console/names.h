// The nicknames seen in the conversation, for completion: a table of a fixed size, the
// least recently seen name giving way to a new one, and the user's own nickname beside it.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int NAMES_MAX = 128;        // names kept besides the user's own
constexpr int16_t NAMES_BYTES = 256;  // a name and its NUL: at most 255 bytes, as a nickname

// Notes a nickname seen (NUL-terminated code page 932), as the most recently seen. Not kept:
// an empty name, one over 255 bytes, and one holding a byte that is not part of a printable
// character (controls, a lead byte without its trail), which the input line could not hold.
void names_note(const char* name);
// The same, of a name whose `length` bytes (up to its NUL) the caller knows.
void names_note(const char* name, size_t length);
// The user's current nickname (null: none); kept apart and offered last.
void names_set_own(const char* nickname);
// The user's nickname buffer, read as the own nickname whenever the names are asked for
// (names_in_order), so that a chat loop hands over a pointer (cheap on every pass) instead
// of a copy compared with the last on every pass; it must stay alive until names_forget,
// names_set_own or another call of this (null: no buffer followed, the own nickname stays
// as last read).
void names_follow_own(const char* nickname);
// Empties the table and forgets the own nickname.
void names_forget();

// The names as completion offers them: the most recently seen first, the own nickname last,
// each once. Fills `out` (room for NAMES_MAX + 1) and returns the count; the pointers stay
// valid until the next call of names_note, names_set_own or names_forget.
int names_in_order(const char** out);
