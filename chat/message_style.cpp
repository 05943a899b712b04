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

// How a nickname byte is looked for many text bytes at a time: a text byte with `set` or'ed
// in equals `want`. A letter has its 0x20 bit set on both sides, so that both its cases
// match and nothing else; any other byte matches itself; the end of a one-byte nickname
// (its NUL) matches everything.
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

// Blocks of text bytes, compared at once (vectors of the compiler's): sixteen bytes (SSE2 on
// every x86-64), and thirty-two where the processor has AVX2.
using style_block = uint8_t __attribute__((vector_size(16)));
using style_wide_block = uint8_t __attribute__((vector_size(32)));
constexpr int STYLE_BLOCK = 16;
// Texts longer than this are searched in wide blocks, when the processor has them (a shorter
// one is a few narrow blocks).
constexpr int STYLE_WIDE_FROM = 4 * STYLE_BLOCK;

// Whether the processor has the wide blocks (asked once, when the program starts).
bool style_has_wide_blocks() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();  // the answer may be asked for before the constructors that set it up
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// The first two bytes' folds spread over a block's bytes.
template <typename vector>
struct style_folds {
  vector set0, want0, set1, want1;
};

template <typename vector>
void style_spread(style_folds<vector>* f, style_fold f0, style_fold f1) {
  std::memset(&f->set0, f0.set, sizeof f->set0);
  std::memset(&f->want0, f0.want, sizeof f->want0);
  std::memset(&f->set1, f1.set, sizeof f->set1);
  std::memset(&f->want1, f1.want, sizeof f->want1);
}

// The folds of the nickname's first two bytes, kept for the two bytes they were made for:
// they are the same for every text a conversation looks at.
struct style_needle_module {
  uint16_t made_for = 0;  // nickname[0] | nickname[1] << 8 (never 0: nickname[0] is not NUL)
  style_fold f0{};
  bool wide = style_has_wide_blocks();  // texts are searched in wide blocks
  style_folds<style_block> narrow{};
  style_folds<style_wide_block> spread_wide{};
};
style_needle_module needle;

// The needle made for `nickname` (not empty): once a nickname, out of the search's way.
__attribute__((noinline)) void style_make_needle(const uint8_t* nickname) {
  needle.f0 = style_fold_of(nickname[0]);
  const style_fold f1 = style_fold_of(nickname[1]);
  style_spread(&needle.narrow, needle.f0, f1);
  style_spread(&needle.spread_wide, needle.f0, f1);
  needle.made_for = static_cast<uint16_t>(nickname[0] | nickname[1] << 8);
}

// The needle for `nickname` (not empty), made when its first two bytes changed.
const style_needle_module& style_needle_for(const uint8_t* nickname) {
  if (needle.made_for != static_cast<uint16_t>(nickname[0] | nickname[1] << 8)) style_make_needle(nickname);
  return needle;
}

// True when the nickname's bytes stand at `p` (before `end`), every ASCII letter folded.
bool style_bytes_at(const uint8_t* p, const uint8_t* end, const uint8_t* nickname) {
  int j = 0;
  while (nickname[j] != 0 && p + j < end && ascii_upper(p[j]) == ascii_upper(nickname[j])) ++j;
  return nickname[j] == 0;
}

// Whether one of the `places` from `p` holds the whole nickname: asked only where a block
// found its first two bytes.
bool style_holds_from(const uint8_t* p, int places, const uint8_t* end, const uint8_t* nickname) {
  for (int k = 0; k < places; ++k) {
    if (style_bytes_at(p + k, end, nickname)) return true;
  }
  return false;
}

// Nonzero when one of the `count` blocks from `p` (each with the byte after it) holds the
// first two bytes somewhere: each block's places compared at once, the blocks' answers
// and then a wide block's halves folded together. (No vector is passed or returned: a wide
// one may only be where the processor has it.)
template <int count, typename vector>
__attribute__((always_inline)) inline uint64_t style_blocks_hit(const uint8_t* p, const style_folds<vector>& f) {
  vector match{};
  for (int b = 0; b < count; ++b) {
    vector x, y;
    std::memcpy(&x, p + b * sizeof x, sizeof x);
    std::memcpy(&y, p + b * sizeof x + 1, sizeof y);
    match |= ((x | f.set0) == f.want0) & ((y | f.set1) == f.want1);
  }
  style_block half;
  std::memcpy(&half, &match, sizeof half);
  for (size_t at = sizeof half; at < sizeof match; at += sizeof half) {
    style_block next;
    std::memcpy(&next, reinterpret_cast<const uint8_t*>(&match) + at, sizeof next);
    half |= next;
  }
  uint64_t words[2];
  std::memcpy(words, &half, sizeof words);
  return words[0] | words[1];
}

// Places of a text where the first two bytes may stand: `places` from `at` (0: none).
struct style_hit {
  int at, places;
};

// The next places from `from` of a text of more than one block where the first two bytes
// stand, found in blocks of `vector`'s bytes, each with the byte after it: four at a time,
// then one at a time, then the last one, which ends with the text's second last byte (it
// may look at places a block before it did). Calls nothing, so that a text without them
// costs no more than its blocks; inlined into each caller, so that it is built for the
// caller's processor.
template <typename vector>
__attribute__((always_inline)) inline style_hit style_next_hit(const uint8_t* text, int length, int from,
                                                               const style_folds<vector>& folds) {
  constexpr int block = sizeof(vector);
  const style_folds<vector> f = folds;
  int at = from;
  for (; at + 4 * block < length; at += 4 * block) {
    const uint8_t* p = text + at;
    if (style_blocks_hit<4>(p, f) != 0) {
      return {at, 4 * block};
    }
  }
  for (; at + block < length; at += block) {
    if (style_blocks_hit<1>(text + at, f) != 0) return {at, block};
  }
  const int last = length - block - 1;
  if (at <= length - 2 && style_blocks_hit<1>(text + last, f) != 0) return {last, block};
  return {0, 0};
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same in wide blocks, for a processor with AVX2 (style_needle_module::wide).
__attribute__((target("avx2"))) style_hit style_wide_next_hit(const uint8_t* text, int length, int from,
                                                             const style_folds<style_wide_block>& folds) {
  return style_next_hit(text, length, from, folds);
}
#endif

// The next places from `from` where the first two bytes may stand, in the widest blocks
// the text and the processor allow.
style_hit style_next_places(const uint8_t* text, int length, int from, const style_needle_module& n) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (length > STYLE_WIDE_FROM && n.wide) return style_wide_next_hit(text, length, from, n.spread_wide);
#endif
  return style_next_hit(text, length, from, n.narrow);
}

// True when the nickname's bytes stand anywhere in the text of more than one block, every
// ASCII letter folded, from the first places `hit` where its first two bytes stand on:
// what a mention needs, and more (it looks neither at characters nor at their boundaries).
bool style_bytes_occur_from(const uint8_t* text, int length, const uint8_t* nickname, style_hit hit) {
  const uint8_t* end = text + length;
  while (hit.places > 0) {
    if (style_holds_from(text + hit.at, hit.places, end, nickname)) return true;
    hit = style_next_places(text, length, hit.at + hit.places, needle);
  }
  // The last byte begins a match only of a one-byte nickname.
  return nickname[1] == 0 && style_bytes_at(end - 1, end, nickname);
}

// The whole rule, for a text in which the nickname's bytes may occur: whether they do, then
// whether they do between characters (rare: kept out of the search that finds the places).
bool style_mentions_between_characters(const uint8_t* t, int length, const uint8_t* nick) {
  const int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(nick)));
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

// A text of more than one block whose first places where the first two bytes stand are
// `hit`: the rule for it.
__attribute__((noinline)) bool style_mentions_from(const uint8_t* t, int length, const uint8_t* nick, style_hit hit) {
  return style_bytes_occur_from(t, length, nick, hit) && style_mentions_between_characters(t, length, nick);
}

// A text of at most one block, place by place.
__attribute__((noinline)) bool style_mentions_short(const uint8_t* t, int length, const uint8_t* nick) {
  const style_fold f0 = needle.f0;
  for (const uint8_t* p = t, *end = t + length; p < end; ++p) {
    if ((*p | f0.set) == f0.want && style_bytes_at(p, end, nick)) return style_mentions_between_characters(t, length, nick);
  }
  return false;
}

}  // namespace

// Most texts hold no place where the nickname's first two bytes stand: found here, in one
// pass of blocks, with every other step a call of its own, so that this path saves no
// registers (a busy room's every text takes it).
bool style_mentions(const char* text, int length, const char* nickname) {
  if (text == nullptr || nickname == nullptr || nickname[0] == '\0' || length <= 0) return false;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* nick = reinterpret_cast<const uint8_t*>(nickname);
  const style_needle_module& n = style_needle_for(nick);
  if (length <= STYLE_BLOCK) return style_mentions_short(t, length, nick);
  // A text too short for the wide blocks (a busy room's lines) is searched here, inlined.
  const style_hit hit =
      length > STYLE_WIDE_FROM ? style_next_places(t, length, 0, n) : style_next_hit(t, length, 0, n.narrow);
  if (hit.places == 0 && nick[1] != 0) return false;
  return style_mentions_from(t, length, nick, hit);
}

void style_use_wide_blocks(bool wide) { needle.wide = wide && style_has_wide_blocks(); }

int style_name_colour(const char* name) {
  return style_name_colour(reinterpret_cast<const uint8_t*>(name), static_cast<int>(std::strlen(name)));
}

int style_name_colour(const uint8_t* name, int length) {
  uint32_t h = 5381;
  for (int i = 0; i < length; ++i) h = h * 33 + name[i];
  return static_cast<int>(h % 6);
}
