// Bytes shown where they could otherwise reach a terminal raw (messages, traces): the
// visible \xNN form of a byte, and texts with every byte that is not a printable character
// in that form.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdint>

// Bytes escape_byte writes, its NUL included.
constexpr size_t ESCAPE_BYTE_SIZE = 5;

// Writes "\xNN" (upper-case hex digits) and a NUL into out; returns 4, the characters written.
size_t escape_byte(uint8_t b, char out[ESCAPE_BYTE_SIZE]);

// Writes the terminal-safe form of text[0..len) into out (room `out_size`, NUL added when
// out_size > 0): printable ASCII and well-formed UTF-8 characters other than controls as
// they are, every other byte as \xNN. Stops before a piece that does not fit; returns how
// many input bytes were written, so a caller can go on from there with the rest.
size_t escape_text(const char* text, size_t len, char* out, size_t out_size);

// Writes the terminal-safe form of text[0..len) (as escape_text) to `out`, in pieces, so a
// text of any length needs no buffer of its size.
void escape_write(const char* text, size_t len, FILE* out);
