// Bounded formatting of the client's message templates: only "%s" is a directive, filled
// with texts that are copied, never interpreted.
#pragma once
#include <cstdint>

// Copies `format` into dest (`size` bytes, NUL included), each "%s" replaced by the next of
// the `count` texts ("(null)" for a null one or one past `count`); every other byte, "%"
// included, is copied as it is. The result is cut to fit. Returns its length.
int16_t format_message(char* dest, int16_t size, const char* format, const char* const* texts,
                       int count);
