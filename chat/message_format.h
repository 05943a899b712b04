// Bounded formatting of the client's message templates: only "%s" is a directive, filled
// with texts that are copied, never interpreted.
#pragma once
#include <cstdint>

// What a filled text's incomplete last character is written as: a byte that is neither a
// lead nor a trail byte, so it pairs with nothing on either side, and that the screen shows
// as the same substitute a lone lead byte gets.
constexpr uint8_t FORMAT_LONE_LEAD = 0xFD;

// Copies `format` into dest (`size` bytes, NUL included), each "%s" replaced by the next of
// the `count` texts ("(null)" for a null one or one past `count`); every other byte, "%"
// included, is copied as it is. A text whose last character is incomplete (walked as the
// screen pairs bytes, it ends on a lead byte) has that lead byte written as FORMAT_LONE_LEAD:
// it never takes the template's next byte as its trail. The result is cut to fit. Returns
// its length. When `starts` is given, starts[i] (i < count) is where the text of the i-th
// "%s" begins in dest, -1 for one the template or the room did not reach.
int16_t format_message(char* dest, int16_t size, const char* format, const char* const* texts,
                       int count, int16_t* starts = nullptr);
