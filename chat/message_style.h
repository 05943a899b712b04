// How the texts of a frame are styled under the settings: whether a SAY names you (the
// highlight and the bell), and the colour of a sender's name. Pure rules over code page 932
// bytes, the same in every client.
#pragma once
#include <cstdint>

// The highlight: bright yellow on the terminal's own background (a black background is
// drawn as the terminal's own when a setting colours texts).
constexpr uint8_t STYLE_HIGHLIGHT_ATTR = 0x0E;
// The six colours of other members' names, in the order style_name_colour picks them:
// bright green, bright cyan, bright red, bright magenta, bright blue, green; and the
// seventh, light grey, for your own.
constexpr uint8_t STYLE_NAME_ATTRS[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x09, 0x02};
constexpr uint8_t STYLE_OWN_NAME_ATTR = 0x07;

// True when `text` holds `nickname`: ASCII letters compared without case, every other byte
// exactly, the nickname's double-byte characters whole; the match begins and ends between
// two characters of the text, walked from its start as the screen pairs its bytes, so it
// never begins or ends inside a double-byte character. `length`: the text's bytes. An empty
// or null nickname, or a null text, holds nothing.
bool style_mentions(const char* text, int length, const char* nickname);
// Texts are searched for the nickname in the widest blocks of bytes the processor compares
// at once (the default); with false, in sixteen-byte blocks only: for tests of both ways.
void style_use_wide_blocks(bool wide);
// The index (0..5) of a name's colour in STYLE_NAME_ATTRS: h = 5381, then for each byte b
// of the name, h = (h * 33 + b) mod 2^32; the index is h mod 6.
int style_name_colour(const char* name);
// The same, of the `length` bytes at `name` (no NUL needed).
int style_name_colour(const uint8_t* name, int length);
