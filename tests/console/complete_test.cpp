// Nickname completion: the table of names seen (what is kept, in which order, how many), the
// comparison (ASCII letters in any case, double-byte characters as themselves), and what Tab
// after Tab does to the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/complete.h"
#include "console/names.h"
#include "text/cp932.h"

namespace {

const std::string NICHI = "\x93\xfa";  // 日
const std::string ARISU = "\x83\x41\x83\x8a\x83\x58";  // アリス: the trail 0x41 is an 'A'

std::vector<std::string> offered() {
  const char* names[NAMES_MAX + 1];
  const int n = names_in_order(names);
  return std::vector<std::string>(names, names + n);
}

class Names : public testing::Test {
 protected:
  void SetUp() override { names_forget(); }
  void TearDown() override { names_forget(); }
};

TEST_F(Names, WhatIsKeptAndInWhichOrder) {
  names_note("taro");
  names_note(ARISU.c_str());
  names_note("hanako");
  names_note("taro");  // seen again: the most recent
  names_set_own("me");
  names_note("me");  // the own nickname is offered once, last
  EXPECT_EQ(offered(), (std::vector<std::string>{"taro", "hanako", ARISU, "me"}));
  names_set_own("renamed");  // after /NAME: the new one, and the old one is a name seen
  EXPECT_EQ(offered(), (std::vector<std::string>{"me", "taro", "hanako", ARISU, "renamed"}));

  names_forget();
  const std::string refused[] = {"",
                                 "bell\x07",
                                 "esc\x1b[2J",
                                 "del\x7f",
                                 "half\x93",          // a lead byte without its trail
                                 "bad\x81\x7f pair",  // not a character
                                 "\x80\xa0",
                                 std::string(256, 'n')};
  for (const std::string& name : refused) names_note(name.c_str());
  names_note(nullptr);
  names_set_own("\x93");
  EXPECT_EQ(offered(), std::vector<std::string>{});
  const std::string kept[] = {std::string(255, 'n'), NICHI + "\xb1 x", "\xf0\x40"};  // user-defined area
  for (const std::string& name : kept) names_note(name.c_str());
  EXPECT_EQ(offered(), (std::vector<std::string>{"\xf0\x40", NICHI + "\xb1 x", std::string(255, 'n')}));
}

// A name noted with the length its caller knows is kept or refused as the same name measured:
// empty, of 1, 8, 16, 17 and 255 bytes, of 256 and more, a lone lead byte at its end.
TEST_F(Names, ANameNotedWithItsLengthIsTheNameMeasured) {
  const std::string names[] = {"", "x", std::string(8, 'e'), std::string(16, 's'), std::string(17, 'v'),
                               std::string(255, 'n'), std::string(256, 'o'), std::string(300, 'p'),
                               "half\x93", NICHI + "\xb1 x"};
  for (const std::string& name : names) names_note(name.c_str());
  const std::vector<std::string> measured = offered();
  names_forget();
  for (const std::string& name : names) names_note(name.c_str(), name.size());
  EXPECT_EQ(offered(), measured);
  EXPECT_EQ(measured.size(), 6u);
}

// Followed, the own nickname is what the buffer holds when the names are asked for: a rename
// shows at once, a nickname the input line could not hold is not offered; names_set_own and
// names_forget end the following.
TEST_F(Names, TheOwnNicknameFollowedIsReadWhenAsked) {
  char buffer[NAMES_BYTES] = "me";
  names_note("taro");
  names_follow_own(buffer);
  EXPECT_EQ(offered(), (std::vector<std::string>{"taro", "me"}));
  std::strcpy(buffer, "taro");  // the own nickname is offered once, last
  EXPECT_EQ(offered(), (std::vector<std::string>{"taro"}));
  std::strcpy(buffer, "bad\x07");
  EXPECT_EQ(offered(), (std::vector<std::string>{"taro"}));
  std::strcpy(buffer, "renamed");
  EXPECT_EQ(offered(), (std::vector<std::string>{"taro", "renamed"}));
  names_set_own("set");
  std::strcpy(buffer, "ignored");
  EXPECT_EQ(offered(), (std::vector<std::string>{"taro", "set"}));
  names_follow_own(buffer);
  names_forget();
  std::strcpy(buffer, "gone");
  EXPECT_EQ(offered(), std::vector<std::string>{});
}

// A full table gives the place of the least recently seen name to a new one.
TEST_F(Names, AFullTableForgetsTheLeastRecentlySeen) {
  for (int i = 0; i < NAMES_MAX; ++i) names_note(("n" + std::to_string(i)).c_str());
  names_note("n0");  // seen again: n1 is now the least recent
  names_note("new");
  const std::vector<std::string> names = offered();
  ASSERT_EQ(names.size(), static_cast<size_t>(NAMES_MAX));
  EXPECT_EQ(names[0], "new");
  EXPECT_EQ(names[1], "n0");
  EXPECT_EQ(names.back(), "n2");
  for (const std::string& n : names) EXPECT_NE(n, "n1");
}

// Notes at random from more names than the table keeps (short ones, names that differ only
// in their last bytes, long ones, of every length around 8 and 16; some names come back
// after they were forgotten): the
// table offers the NAMES_MAX most recently seen, in that order, as a list that moves each
// name seen to its front would.
TEST_F(Names, ManyNamesComingAndGoingKeepTheirOrder) {
  std::vector<std::string> pool;
  for (int i = 0; i < 150; ++i) pool.push_back("u" + std::to_string(i));
  for (int i = 0; i < 60; ++i) pool.push_back(std::string(20, 'm') + std::to_string(i));
  for (int i = 0; i < 44; ++i) pool.push_back(std::string(6 + i % 11, 'k') + std::to_string(i % 10));  // 7 to 17 bytes
  for (int i = 0; i < 40; ++i) pool.push_back(std::string(1 + i % 7, static_cast<char>('a' + i / 7)));
  std::mt19937 rng(20261221);
  std::vector<std::string> recent;  // most recently seen first
  for (int step = 0; step < 20000; ++step) {
    // Mostly a few names again and again, as in a busy room; now and then any name.
    const size_t pick = rng() % 4 != 0 ? rng() % 16 : rng() % pool.size();
    const std::string& name = pool[pick];
    names_note(name.c_str());
    recent.erase(std::remove(recent.begin(), recent.end(), name), recent.end());
    recent.insert(recent.begin(), name);
    if (recent.size() > static_cast<size_t>(NAMES_MAX)) recent.pop_back();
    if (step % 1000 == 999) {
      ASSERT_EQ(offered(), recent) << "after " << step + 1 << " notes";
    }
  }
}

TEST(Complete, MatchesAndCommonStartsCompareCharacters) {
  struct {
    const char* name;
    std::string nickname, word;
    bool matches;
  } matches[] = {
      {"ascii in any case", "Taro", "tA", true},
      {"the whole name", "taro", "TARO", true},
      {"longer than the name", "ta", "tar", false},
      {"an empty word matches all", "taro", "", true},
      {"kanji", NICHI + "b", NICHI, true},
      {"a trail byte never folds", ARISU, "\x83\x61", false},
      {"nor an ascii letter against a trail", "\x83\x41", "\x83", false},
      {"a one-byte character is not the lead of a pair", "\x83\x41", "A", false},
      {"katakana as bytes", "\xb1\xb2", "\xb1", true},
      {"blanks in a name", "taro yamada", "taro", true},
  };
  for (const auto& m : matches) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(complete_matches(m.nickname.c_str(), reinterpret_cast<const uint8_t*>(m.word.data()),
                               static_cast<int16_t>(m.word.size())),
              m.matches);
  }
  struct {
    std::string a, b;
    int common;
  } commons[] = {
      {"taro", "tarou", 4}, {"Taro", "tAKO", 2}, {"abc", "xyz", 0}, {NICHI + "a", NICHI + "b", 2},
      {ARISU, "\x83\x41\x83\x8b", 2}, {"\x83\x41", "\x83\x61", 0}, {"", "x", 0},
  };
  for (const auto& c : commons) EXPECT_EQ(complete_common_length(c.a.c_str(), c.b.c_str()), c.common) << c.a;
}

edit_line line_of(const std::string& text, int cursor) {
  edit_line line;
  edit_clear(&line);
  std::memcpy(line.bytes, text.data(), text.size());
  line.length = static_cast<int16_t>(text.size());
  line.cursor = static_cast<int16_t>(cursor);
  return line;
}

std::string text_of(const edit_line& line) {
  return std::string(reinterpret_cast<const char*>(line.bytes), static_cast<size_t>(line.length));
}

// Tab after Tab on a line: the line and the cursor after each.
TEST(Complete, TabAfterTab) {
  const std::vector<std::string> room = {"taro", "tarou", "Takeshi", ARISU, NICHI + NICHI, "me"};
  struct {
    const char* name;
    std::string line;
    int cursor;
    std::vector<std::string> after;  // the line after each Tab, "|" at the cursor
  } cases[] = {
      {"one match at the start", "han", 3, {"hanako: |"}},
      {"several: their common start, then each in turn, round again", "ta", 2,
       {"ta|", "taro: |", "tarou: |", "Takeshi: |", "taro: |"}},
      {"a common start longer than the word, as the first match spells it", "TAR", 3, {"taro|", "taro: |"}},
      {"in the middle of the line: a blank after it", "hi tak", 6, {"hi Takeshi |"}},
      {"no second blank when one follows", "hi tak later", 6, {"hi Takeshi| later"}},
      {"only the part before the cursor is the word", "hi tarxyz", 6, {"hi taro|xyz", "hi taro |xyz"}},
      {"a Japanese name by its first character", "\x83\x41", 2, {ARISU + ": |"}},
      {"after an ideographic space", NICHI + "\x81\x40" + NICHI, 6, {NICHI + "\x81\x40" + NICHI + NICHI + " |"}},
      {"no match: nothing changes", "zz", 2, {"zz|", "zz|"}},
      {"an empty line: every name, own last", "", 0,
       {"|", "hanako: |", "taro: |", "tarou: |", "Takeshi: |", ARISU + ": |", NICHI + NICHI + ": |", "me: |",
        "hanako: |"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> names = {"hanako"};
    for (const std::string& n : room) names.push_back(n.c_str());
    edit_line line = line_of(c.line, c.cursor);
    complete_cycle cycle;
    for (size_t i = 0; i < c.after.size(); ++i) {
      complete_tab(&line, &cycle, names.data(), static_cast<int>(names.size()), i > 0);
      std::string shown = text_of(line);
      shown.insert(static_cast<size_t>(line.cursor), "|");
      EXPECT_EQ(shown, c.after[i]) << "Tab " << i + 1;
    }
  }
}

// A name that would not fit the 256-byte line leaves it as it was; a new cycle (a key between
// the Tabs) starts from the word as it stands.
TEST(Complete, TheLineBoundAndANewCycle) {
  const std::string long_name(250, 'x');
  const char* names[] = {long_name.c_str(), "xa"};
  edit_line line = line_of(std::string(10, 'y') + " x", 12);
  complete_cycle cycle;
  EXPECT_TRUE(complete_tab(&line, &cycle, names, 2, false));  // common start "x": unchanged text
  EXPECT_EQ(text_of(line), std::string(10, 'y') + " x");
  EXPECT_FALSE(complete_tab(&line, &cycle, names, 2, true));  // 11 + 250 + 1 > 256
  EXPECT_EQ(text_of(line), std::string(10, 'y') + " x");
  EXPECT_TRUE(complete_tab(&line, &cycle, names, 2, true));
  EXPECT_EQ(text_of(line), std::string(10, 'y') + " xa ");
  // Without `again` the word is "" after the blank: a new cycle over every name.
  EXPECT_TRUE(complete_tab(&line, &cycle, names, 2, false));  // their common start "x"
  EXPECT_EQ(text_of(line), std::string(10, 'y') + " xa x");
  EXPECT_FALSE(complete_tab(&line, &cycle, names, 2, true));  // the long one does not fit
  EXPECT_TRUE(complete_tab(&line, &cycle, names, 2, true));
  EXPECT_EQ(text_of(line), std::string(10, 'y') + " xa xa ");
}

}  // namespace
