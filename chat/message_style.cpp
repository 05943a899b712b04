// The styling rules of received texts: mentions of the nickname and the colour of a name.
#include "chat/message_style.h"

#include <cstring>

#include "text/ascii.h"
#include "text/cp932.h"

namespace {

// Bytes of the character at s[i] of the `length` bytes, paired as the screen pairs them.
int style_char_bytes(const uint8_t* s, int i, int length) {
  return i + 1 < length && cp932_pairs(s[i], s[i + 1]) ? 2 : 1;
}

// True when the `length` bytes of the nickname are at `text` (which holds at least as many):
// its one-byte characters with ASCII letters folded, its double-byte ones byte for byte.
bool style_matches_at(const uint8_t* text, const uint8_t* nickname, int length) {
  for (int j = 0; j < length;) {
    if (style_char_bytes(nickname, j, length) == 2) {
      if (text[j] != nickname[j] || text[j + 1] != nickname[j + 1]) return false;
      j += 2;
    } else {
      if (ascii_upper(text[j]) != ascii_upper(nickname[j])) return false;
      j += 1;
    }
  }
  return true;
}

// True when the nickname's bytes stand in the text at a place whose first byte is `first`
// (the nickname's first byte in one of its cases), every other ASCII letter folded. Most
// texts fail here, at the cost of a byte search.
bool style_bytes_at(const uint8_t* text, const uint8_t* end, const uint8_t* nickname, uint8_t first) {
  for (const uint8_t* p = text; p < end; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, first, static_cast<size_t>(end - p)));
    if (p == nullptr) return false;
    int j = 1;
    while (nickname[j] != 0 && p + j < end && ascii_upper(p[j]) == ascii_upper(nickname[j])) ++j;
    if (nickname[j] == 0) return true;
  }
  return false;
}

// True when the nickname's bytes stand anywhere in the text, every ASCII letter folded:
// what a mention needs, and more (it looks neither at characters nor at their boundaries).
bool style_bytes_occur(const uint8_t* text, int length, const uint8_t* nickname) {
  const uint8_t first = nickname[0];
  const uint8_t upper = ascii_upper(first);
  const uint8_t other = upper != first ? upper : upper >= 'A' && upper <= 'Z' ? static_cast<uint8_t>(upper + 0x20) : first;
  const uint8_t* end = text + length;
  return style_bytes_at(text, end, nickname, first) || (other != first && style_bytes_at(text, end, nickname, other));
}

}  // namespace

bool style_mentions(const char* text, int length, const char* nickname) {
  if (text == nullptr || nickname == nullptr || nickname[0] == '\0') return false;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* nick = reinterpret_cast<const uint8_t*>(nickname);
  if (length <= 0 || !style_bytes_occur(t, length, nick)) return false;
  const int n = static_cast<int>(std::strlen(nickname));
  // Every character boundary of the text, in order; `ends` is the one the match would end
  // on, walked on ahead of `at`.
  int ends = 0;
  for (int at = 0; at + n <= length; at += style_char_bytes(t, at, length)) {
    if (ends < at) ends = at;
    while (ends < at + n) ends += style_char_bytes(t, ends, length);
    if (ends == at + n && style_matches_at(t + at, nick, n)) return true;
  }
  return false;
}

int style_name_colour(const char* name) {
  return style_name_colour(reinterpret_cast<const uint8_t*>(name), static_cast<int>(std::strlen(name)));
}

int style_name_colour(const uint8_t* name, int length) {
  uint32_t h = 5381;
  for (int i = 0; i < length; ++i) h = h * 33 + name[i];
  return static_cast<int>(h % 6);
}
