// Fuzz target for the bounded formatting of server messages: fuzzed templates whose "%s" are
// filled from fuzzed texts into buffers of fuzzed sizes.
//
// Input: 2 bytes of buffer size, 1 byte of text count, 1 byte marking null texts, then the
// template and the texts, separated by NUL bytes. Every buffer and text is allocated to its
// exact size, so any read or write past one is caught by AddressSanitizer; the result must be
// the full expansion cut to fit, NUL-terminated within the buffer, each whole text's
// incomplete last character (walked as the screen pairs bytes) written as FORMAT_LONE_LEAD.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chat/messages.h"
#include "text/cp932.h"
#include "text/render.h"

namespace {

constexpr int MAX_TEXTS = 8;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "message_fuzz: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// An exact-size NUL-terminated copy of n bytes.
char* copy_text(const uint8_t* p, size_t n) {
  char* text = static_cast<char*>(std::malloc(n + 1));
  std::memcpy(text, p, n);
  text[n] = '\0';
  return text;
}

// `text` with an incomplete last character (its walk as the screen pairs bytes ends on a
// lead byte) written as FORMAT_LONE_LEAD.
std::string paired_with_nothing(std::string text) {
  size_t at = 0;
  while (at + 1 < text.size())
    at += render_next(static_cast<uint8_t>(text[at]), static_cast<uint8_t>(text[at + 1])).bytes;
  if (at + 1 == text.size() && cp932_is_lead(static_cast<uint8_t>(text[at]))) text[at] = static_cast<char>(FORMAT_LONE_LEAD);
  return text;
}

// The whole expansion into a buffer of `limit` bytes before its NUL: only "%s" is a
// directive; a text the limit cuts keeps its bytes.
std::string expand(const char* format, const char* const* texts, int count, size_t limit) {
  std::string out;
  int used = 0;
  for (const char* p = format; *p != '\0';) {
    if (p[0] == '%' && p[1] == 's') {
      const char* text = used < count ? texts[used] : nullptr;
      ++used;
      std::string whole = text != nullptr ? text : "(null)";
      out += out.size() + whole.size() <= limit ? paired_with_nothing(whole) : whole;
      p += 2;
    } else {
      out += *p++;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Sizes from -2 up to past the largest message buffer.
  int dest_size = static_cast<int>((data[0] | data[1] << 8) % (MESSAGE_TEXT_SIZE + 200)) - 2;
  int count = data[2] % (MAX_TEXTS + 1);
  uint8_t null_mask = data[3];
  const uint8_t* p = data + 4;
  const uint8_t* end = data + size;

  // The template, then up to MAX_TEXTS texts; missing ones are empty.
  std::vector<char*> pieces;
  while (pieces.size() < static_cast<size_t>(MAX_TEXTS + 1)) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    const uint8_t* stop = nul ? nul : end;
    pieces.push_back(copy_text(p, static_cast<size_t>(stop - p)));
    p = nul ? nul + 1 : end;
  }
  char* format = pieces[0];
  const char** texts = static_cast<const char**>(std::malloc(sizeof(char*) * (count > 0 ? count : 1)));
  for (int i = 0; i < count; ++i) texts[i] = (null_mask >> i & 1) ? nullptr : pieces[1 + i];

  std::string full = expand(format, texts, count, dest_size > 0 ? static_cast<size_t>(dest_size - 1) : 0);
  if (dest_size <= 0) {
    char canary = '\x5A';
    int16_t length = format_message(&canary, static_cast<int16_t>(dest_size), format, texts,
                                    static_cast<int16_t>(count));
    check(length == 0, "a buffer of no room got a length");
    check(canary == '\x5A', "a buffer of no room was written");
  } else {
    char* dest = static_cast<char*>(std::malloc(static_cast<size_t>(dest_size)));
    std::memset(dest, 0xA5, static_cast<size_t>(dest_size));
    int16_t length = format_message(dest, static_cast<int16_t>(dest_size), format, texts,
                                    static_cast<int16_t>(count));
    check(length >= 0 && length < dest_size, "length outside the buffer");
    check(dest[length] == '\0', "result not NUL-terminated at its length");
    size_t want = full.size() < static_cast<size_t>(dest_size - 1) ? full.size() : static_cast<size_t>(dest_size - 1);
    check(static_cast<size_t>(length) == want, "result not the expansion cut to fit");
    check(std::memcmp(dest, full.data(), want) == 0, "result differs from the expansion");
    std::free(dest);
  }

  std::free(texts);
  for (char* piece : pieces) std::free(piece);
  return 0;
}
