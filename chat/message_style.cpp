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

// True when the nickname's bytes stand at `p` (before `end`), every ASCII letter folded.
bool style_bytes_at(const uint8_t* p, const uint8_t* end, const uint8_t* nickname) {
  int j = 0;
  while (nickname[j] != 0 && p + j < end && ascii_upper(p[j]) == ascii_upper(nickname[j])) ++j;
  return nickname[j] == 0;
}

// How a nickname byte is looked for sixteen text bytes at a time: a text byte with `set`
// or'ed in equals `want`. A letter has its 0x20 bit set on both sides, so that both its
// cases match and nothing else; any other byte matches itself; the end of a one-byte
// nickname (its NUL) matches everything.
struct style_fold {
  uint8_t set;
  uint8_t want;
};
style_fold style_fold_of(uint8_t b) {
  if (b == 0) return {0xFF, 0xFF};
  const uint8_t upper = ascii_upper(b);
  if (upper >= 'A' && upper <= 'Z') return {0x20, static_cast<uint8_t>(upper | 0x20)};
  return {0, b};
}

// Sixteen bytes, compared at once (a vector of the compiler's: SSE2 on x86-64).
using style_block = uint8_t __attribute__((vector_size(16)));
constexpr int STYLE_BLOCK = 16;

style_block style_splat(uint8_t b) {
  style_block v;
  std::memset(&v, b, sizeof v);
  return v;
}

// The blocks that find the nickname's first two bytes, kept for the two bytes they were made
// for: they are the same for every text a conversation looks at.
struct style_needle_module {
  uint16_t made_for = 0;  // nickname[0] | nickname[1] << 8 (never 0: nickname[0] is not NUL)
  style_fold f0{};
  style_block set0{}, want0{}, set1{}, want1{};
};
style_needle_module needle;

// The needle for `nickname` (not empty), made when its first two bytes changed.
const style_needle_module& style_needle_for(const uint8_t* nickname) {
  const uint16_t first_two = static_cast<uint16_t>(nickname[0] | nickname[1] << 8);
  if (needle.made_for != first_two) {
    const style_fold f1 = style_fold_of(nickname[1]);
    needle.f0 = style_fold_of(nickname[0]);
    needle.set0 = style_splat(needle.f0.set);
    needle.want0 = style_splat(needle.f0.want);
    needle.set1 = style_splat(f1.set);
    needle.want1 = style_splat(f1.want);
    needle.made_for = first_two;
  }
  return needle;
}

// True when the nickname's bytes stand anywhere in the text, every ASCII letter folded:
// what a mention needs, and more (it looks neither at characters nor at their boundaries).
// Every place where the nickname's first two bytes stand is found sixteen places at a
// time; most texts have none, at the cost of one pass over them.
bool style_bytes_occur(const uint8_t* text, int length, const uint8_t* nickname) {
  const style_needle_module& n = style_needle_for(nickname);
  const style_fold f0 = n.f0;
  const style_block set0 = n.set0, want0 = n.want0, set1 = n.set1, want1 = n.want1;
  const uint8_t* end = text + length;
  // The places of the block at `p` (with the byte after it) that hold the first two bytes.
  const auto hits_at = [&](const uint8_t* p) {
    style_block x, y;
    std::memcpy(&x, p, STYLE_BLOCK);
    std::memcpy(&y, p + 1, STYLE_BLOCK);
    return ((x | set0) == want0) & ((y | set1) == want1);
  };
  const auto any = [](const auto& hits) {
    uint64_t words[2];
    std::memcpy(words, &hits, sizeof words);
    return (words[0] | words[1]) != 0;
  };
  // Whether one of the `places` from `p` holds the whole nickname.
  const auto holds_from = [&](const uint8_t* p, int places) {
    for (int k = 0; k < places; ++k) {
      if (style_bytes_at(p + k, end, nickname)) return true;
    }
    return false;
  };
  if (length > STYLE_BLOCK) {
    // Blocks, each with the byte after it, four at a time and then one at a time; the last
    // one ends with the text's second last byte (it may look at places a block before it
    // did).
    int at = 0;
    for (; at + 4 * STYLE_BLOCK < length; at += 4 * STYLE_BLOCK) {
      const uint8_t* p = text + at;
      if (any(hits_at(p) | hits_at(p + STYLE_BLOCK) | hits_at(p + 2 * STYLE_BLOCK) | hits_at(p + 3 * STYLE_BLOCK)) &&
          holds_from(p, 4 * STYLE_BLOCK)) {
        return true;
      }
    }
    for (; at + STYLE_BLOCK < length; at += STYLE_BLOCK) {
      if (any(hits_at(text + at)) && holds_from(text + at, STYLE_BLOCK)) return true;
    }
    const uint8_t* last = end - STYLE_BLOCK - 1;
    if (any(hits_at(last)) && holds_from(last, STYLE_BLOCK)) return true;
    // The last byte begins a match only of a one-byte nickname.
    return nickname[1] == 0 && style_bytes_at(end - 1, end, nickname);
  }
  // A short text, place by place.
  for (const uint8_t* p = text; p < end; ++p) {
    if ((*p | f0.set) == f0.want && style_bytes_at(p, end, nickname)) return true;
  }
  return false;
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
