// The styling rules of received texts: when a text names the nickname, and the colour a
// name gets (the function any client can compute).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chat/message_style.h"
#include "text/cp932.h"

namespace {

TEST(MessageStyle, MentionsOfTheNickname) {
  struct mention_case {
    std::string text, nickname;
    bool mentions;
  };
  const mention_case cases[] = {
      {"hi alice", "alice", true},
      {"HI ALICE!", "alice", true},           // ASCII letters in any case
      {"hi Alice", "ALICE", true},
      {"alicetta", "alice", true},            // anywhere in the text
      {"hi alic", "alice", false},
      {"alice", "", false},                   // no nickname: nothing
      {"", "alice", false},
      {"[x] %s", "%s", true},                 // other bytes exactly
      {"a_b", "A_B", true},
      {"a-b", "a_b", false},
      // Double-byte characters: the nickname's whole, matched only from a character.
      {"\x83\x41\x83\x8A\x83\x58\x82\xB3\x82\xF1", "\x83\x41\x83\x8A\x83\x58", true},  // アリスさん
      {"\x83\x41", "\x83\x61", false},        // a trail byte is no letter: ア is not ャ
      {"\x82\x60", "`", false},               // Ａ (82 60): its trail is not the nickname "`"
      {"\x82\x61\x82\x62", "a", false},       // Ｂ's trail 61 is not "a", in any case
      {"x\x82\x61" "a", "a", true},            // the "a" after it is
      {"\x93\xFA\x93\xFA", "\xFA\x93", false},  // 日日: FA 93 lies across two characters
      {"\x95\x5C", "\\", false},               // 表's trail is no backslash
      {"ab\x82\xA0", "ab\x82", false},           // the nickname's last lead byte pairs in the text
      {"ab\x82", "ab\x82", true},               // both end on the lone lead byte
      {"\x82zab", "ab", true},                  // 82 7A pairs with nothing: "z" is a character
      {"\xF0\x40sam", "sam", true},             // a user-defined character before it
  };
  for (const mention_case& c : cases) {
    EXPECT_EQ(style_mentions(c.text.c_str(), static_cast<int>(c.text.size()), c.nickname.c_str()), c.mentions)
        << c.text << " / " << c.nickname;
  }
  // The text is its `length` bytes: a match that needs a byte past them is none.
  EXPECT_TRUE(style_mentions("hi alice", 8, "alice"));
  EXPECT_FALSE(style_mentions("hi alice", 7, "alice"));
  EXPECT_FALSE(style_mentions("a", 1, "ab"));
  EXPECT_FALSE(style_mentions(nullptr, 0, "alice"));
  EXPECT_FALSE(style_mentions("alice", 5, nullptr));
}

// The rule as written, one place of the text after another: a match begins on a character
// boundary of the text and ends on one, its single-byte characters compared without ASCII
// case and its double-byte ones byte for byte.
bool mentions_as_written(const std::string& text, const std::string& nickname) {
  const auto bytes_at = [](const std::string& s, size_t i) {
    return i + 1 < s.size() && cp932_pairs(static_cast<uint8_t>(s[i]), static_cast<uint8_t>(s[i + 1])) ? 2 : 1;
  };
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
  if (nickname.empty()) return false;
  std::vector<bool> boundary(text.size() + 1, false);
  for (size_t at = 0; at < text.size(); at += static_cast<size_t>(bytes_at(text, at))) boundary[at] = true;
  boundary[text.size()] = true;
  for (size_t at = 0; at + nickname.size() <= text.size(); ++at) {
    if (!boundary[at] || !boundary[at + nickname.size()]) continue;
    bool same = true;
    for (size_t j = 0; same && j < nickname.size();) {
      if (bytes_at(nickname, j) == 2) {
        same = text[at + j] == nickname[j] && text[at + j + 1] == nickname[j + 1];
        j += 2;
      } else {
        same = upper(text[at + j]) == upper(nickname[j]);
        j += 1;
      }
    }
    if (same) return true;
  }
  return false;
}

// Random texts of every length up to several blocks of the search (of either width), of
// letters in both cases, the bytes around them, lead and trail bytes, against random
// nicknames of those bytes; searched in the processor's widest blocks and in sixteen-byte
// ones.
TEST(MessageStyle, MentionsAreTheRuleAsWritten) {
  const std::string alphabet = "abAB`@[{ \x82\x83\x93\xFA\x41\x61\x9F\xE0\xFD";
  std::mt19937 rng(20261221);
  const auto random_text = [&](size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (const bool wide : {true, false}) {
    style_use_wide_blocks(wide);
    int found = 0;
    for (int i = 0; i < 40000; ++i) {
      const std::string nickname = random_text(1 + rng() % 3);
      // Mostly short texts, where a mention is likely; every eighth up to 300 bytes, where
      // the wide blocks' loops run (and mentions of a nickname of three are rarer).
      const std::string text = random_text(i % 8 == 0 ? rng() % 300 : rng() % 150);
      const bool expected = mentions_as_written(text, nickname);
      found += expected;
      ASSERT_EQ(style_mentions(text.c_str(), static_cast<int>(text.size()), nickname.c_str()), expected)
          << "text of " << text.size() << " bytes, nickname of " << nickname.size() << (wide ? ", wide" : "");
    }
    EXPECT_GT(found, 1000);  // the texts hold mentions often enough for the test to mean something
  }
  style_use_wide_blocks(true);
}

// h = 5381, h = h * 33 + byte (mod 2^32), colour h mod 6: worked out by hand for these.
TEST(MessageStyle, NameColourIsTheFunctionWrittenDown) {
  struct colour_case {
    std::string name;
    int colour;
  };
  const colour_case cases[] = {
      {"", 5},     {"hal", 0},   {"alice", 1}, {"Alice", 1}, {"bob", 2}, {"judy", 3},
      {"trent", 4}, {"eve", 5},  {"\x83\x41\x83\x8A\x83\x58", 5},
  };
  for (const colour_case& c : cases) EXPECT_EQ(style_name_colour(c.name.c_str()), c.colour) << c.name;
  // Six colours of their own, none the highlight's or the own name's.
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(STYLE_NAME_ATTRS[i], STYLE_HIGHLIGHT_ATTR);
    EXPECT_NE(STYLE_NAME_ATTRS[i], STYLE_OWN_NAME_ATTR);
    for (int j = 0; j < i; ++j) EXPECT_NE(STYLE_NAME_ATTRS[i], STYLE_NAME_ATTRS[j]);
  }
}

}  // namespace
