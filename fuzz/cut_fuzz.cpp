// Fuzz target for cutting code page 932 texts: cp932_cut and cp932_copy on any bytes and any
// limit.
//
// Input: 2 bytes of limit (little-endian, taken modulo the text's length + 3), then the
// text's bytes (it ends at the first NUL). The cut must lie within the limit and the text,
// on a character boundary of the walk from the start (a lead byte and the byte after it
// together), and be the longest such start; the copy must hold exactly that start with a
// NUL, write nothing past its buffer, and split no character the original had whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/cp932.h"

namespace {

[[noreturn]] void fail(const char* what, size_t at) {
  std::fprintf(stderr, "cut_fuzz: %s (at %zu)\n", what, at);
  std::abort();
}

void check(bool ok, const char* what, size_t at) {
  if (!ok) fail(what, at);
}

// The size of the character starting at s[i]: 2 for a lead byte with a byte after it.
size_t step_at(const unsigned char* s, size_t i) { return cp932_is_lead(s[i]) && s[i + 1] != 0 ? 2 : 1; }

// The cut of `text` at `limit`, checked against the walk over the text.
size_t check_cut(const char* text, size_t length, size_t limit) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t n = cp932_cut(text, limit);
  check(n <= limit, "the cut passes the limit", n);
  check(n <= length, "the cut passes the text's end", n);
  size_t at = 0;
  while (at < n) at += step_at(s, at);
  check(at == n, "the cut splits a character", n);
  check(n == length || n + step_at(s, n) > limit, "the cut is not the longest start that fits", n);
  return n;
}

void check_copy(const char* text, size_t length, size_t size) {
  // An exact-size buffer: a write past it is caught.
  char* dest = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  if (size == 0) dest[0] = '#';
  size_t n = cp932_copy(dest, size, text);
  if (size == 0) {
    check(n == 0 && dest[0] == '#', "a copy into no room wrote something", 0);
    std::free(dest);
    return;
  }
  check(n == check_cut(text, length, size - 1), "the copy is not the cut", n);
  check(std::memcmp(dest, text, n) == 0 && dest[n] == 0, "the copy is not the text's start", n);
  // Cut again, the copy keeps every character it holds: a lead byte stands alone at its
  // end only when it stood alone in the text too.
  const unsigned char* c = reinterpret_cast<const unsigned char*>(dest);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t at = 0; at < n; at += step_at(c, at))
    check(step_at(c, at) == step_at(s, at), "the copy splits a character of the text", at);
  std::free(dest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t count = size - 2;
  char* text = static_cast<char*>(std::malloc(count + 1));  // exact size: over-reads caught
  std::memcpy(text, data + 2, count);
  text[count] = 0;
  size_t length = std::strlen(text);
  size_t limit = (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % (length + 3);
  check_cut(text, length, limit);
  check_copy(text, length, limit);
  std::free(text);
  return 0;
}
