// Fuzz target for the part of a configuration file that its limit keeps: key_value_file_keep
// on any bytes and any limit.
//
// Input: 2 bytes of limit (little-endian, taken modulo the text's length + 4), then the
// text. What is kept must lie within the limit and the text, be all of a text that fits,
// else end at a line end or at the limit with a line end just past it, and be the longest
// such start; "cut" must say exactly whether more than that line end is left out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/key_value_file.h"

namespace {

[[noreturn]] void fail(const char* what, size_t at) {
  std::fprintf(stderr, "file_keep_fuzz: %s (at %zu)\n", what, at);
  std::abort();
}

void check(bool ok, const char* what, size_t at) {
  if (!ok) fail(what, at);
}

// The bytes of the line end (LF or CRLF) that begins at text[at], 0 for none.
size_t line_end(const uint8_t* text, size_t count, size_t at) {
  if (at < count && text[at] == '\n') return 1;
  if (at + 1 < count && text[at] == '\r' && text[at + 1] == '\n') return 2;
  return 0;
}

// A start of `n` bytes that holds only whole lines: all of the text, or ending in LF, or
// followed by a line end.
bool whole_lines(const uint8_t* text, size_t count, size_t n) {
  return n == count || n == 0 || text[n - 1] == '\n' || line_end(text, count, n) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t count = size - 2;
  uint8_t* text = static_cast<uint8_t*>(std::malloc(count == 0 ? 1 : count));  // exact: over-reads caught
  if (count > 0) std::memcpy(text, data + 2, count);
  size_t limit = (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % (count + 4);
  bool cut = true;
  size_t kept = key_value_file_keep(text, count, limit, &cut);
  check(kept <= limit && kept <= count, "more kept than the limit or the text", kept);
  check(whole_lines(text, count, kept), "a line kept in part", kept);
  size_t longest = 0;
  for (size_t n = 0; n <= count && n <= limit; ++n)
    if (whole_lines(text, count, n)) longest = n;
  check(kept == longest, "not the longest start of whole lines within the limit", kept);
  size_t after = kept + line_end(text, count, kept);
  check(cut == (after < count), "the cut said wrongly", kept);
  std::free(text);
  return 0;
}
