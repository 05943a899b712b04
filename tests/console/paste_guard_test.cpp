// The paste guard's rules on their own: lines counted, what a short paste types, what a long
// one asks and sends, what is kept of a line, what is too large, and a paste that never ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/paste.h"
#include "pc/keys.h"
#include "text/cp932.h"

namespace {

const std::string NICHI = "\x93\xfa";  // 日

std::string kanji(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += NICHI;
  return s;
}

// Feeds a paste as the editor would: `text` in code page 932, '\r' a line end, '\t' a key
// that is no text, a lead byte followed by its trail as one character.
void feed(paste_state* p, const std::string& text, int64_t now = 1000) {
  paste_begin(p, now);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == '\r') paste_line_end(p, now);
    else if (b == '\t') paste_other_key(p, now);
    else if (cp932_is_lead(b)) paste_character(p, b, i + 1 < text.size() ? static_cast<uint8_t>(text[++i]) : -1, now);
    else paste_character(p, b, -1, now);
  }
  paste_end(p);
}

// The keys a short paste types, Enter as '\r'.
std::string typed_keys(paste_state* p) {
  std::string keys;
  for (int16_t k; (k = paste_next_key(p)) >= 0;) keys += k == CHAR_ENTER ? '\r' : static_cast<char>(k);
  return keys;
}

std::vector<std::string> sent_lines(paste_state* p) {
  std::vector<std::string> lines;
  char line[256];
  while (paste_next_line(p, line, sizeof line)) lines.emplace_back(line);
  return lines;
}

TEST(PasteGuard, ShortPastesAreTypedLongOnesAsked) {
  struct {
    const char* name;
    std::string pasted;
    paste_phase phase;
    int lines;
    std::string typed;  // TYPING: the keys, '\r' for Enter
  } cases[] = {
      {"one line", "hello", PASTE_TYPING, 1, "hello"},
      {"three lines, the last without its end", "a\rb\rc", PASTE_TYPING, 3, "a\rb\rc"},
      {"three lines ended", "a\rb\rc\r", PASTE_TYPING, 3, "a\rb\rc\r"},
      {"empty lines count", "\r\r\r", PASTE_TYPING, 3, "\r\r\r"},
      {"four lines are asked", "a\rb\rc\rd", PASTE_ASKING, 4, ""},
      {"four ended lines are asked", "a\rb\rc\rd\r", PASTE_ASKING, 4, ""},
      {"keys that are no text do nothing", "a\tb\t\r\t", PASTE_TYPING, 1, "ab\r"},
      {"a last line of no text is no line", "a\r\t", PASTE_TYPING, 1, "a\r"},
      {"Japanese", NICHI + "\r" + NICHI + NICHI, PASTE_TYPING, 2, NICHI + "\r" + NICHI + NICHI},
      {"a lead byte without its trail is dropped", "a\x93", PASTE_TYPING, 1, "a"},
      {"nothing at all", "", PASTE_NONE, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paste_state p;
    feed(&p, c.pasted);
    EXPECT_EQ(p.phase, c.phase);
    EXPECT_EQ(p.lines, c.lines);
    if (c.phase == PASTE_TYPING) {
      EXPECT_EQ(typed_keys(&p), c.typed);
      EXPECT_EQ(p.phase, PASTE_NONE);
    }
  }
}

// Asked: y (or Y) sends every line, in order, empty ones too and one that begins with "/";
// any other key drops them all.
TEST(PasteGuard, TheAnswerSendsOrDrops) {
  const std::string pasted = "one\r/who\r\r" + NICHI + " x\rlast";
  struct {
    int16_t answer;
    std::vector<std::string> sent;
  } cases[] = {
      {'y', {"one", "/who", "", NICHI + " x", "last"}},
      {'Y', {"one", "/who", "", NICHI + " x", "last"}},
      {'n', {}},
      {CHAR_ENTER, {}},
      {static_cast<int16_t>(0xFF48), {}},  // Up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    paste_state p;
    feed(&p, pasted);
    ASSERT_EQ(p.phase, PASTE_ASKING);
    EXPECT_EQ(p.lines, 5);
    paste_answer(&p, c.answer);
    EXPECT_EQ(sent_lines(&p), c.sent);
    EXPECT_EQ(p.phase, PASTE_NONE);
  }
}

// A line keeps what the input line would hold (256 bytes, a kanji only while 254 or fewer),
// and goes out as a finished line does (255 bytes, never half a character).
TEST(PasteGuard, ALineIsWhatTheInputLineWouldHoldAndSend) {
  struct {
    const char* name;
    std::string line;
    std::string typed;  // the keys of a one-line paste
    std::string sent;   // the line sent from a paste of five
  } cases[] = {
      {"300 bytes", std::string(300, 'a'), std::string(256, 'a'), std::string(255, 'a')},
      {"a kanji at 255 is left out, a byte after it kept", std::string(255, 'a') + NICHI + "b",
       std::string(255, 'a') + "b", std::string(255, 'a')},
      {"a kanji across the cut of 255 is not sent", std::string(254, 'a') + NICHI + "b", std::string(254, 'a') + NICHI,
       std::string(254, 'a')},
      {"kanji only: 128 make 256 bytes, 127 are sent", kanji(130), kanji(128), kanji(127)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paste_state one;
    feed(&one, c.line);
    EXPECT_EQ(typed_keys(&one), c.typed);
    paste_state five;
    feed(&five, c.line + "\ra\rb\rc\rd");
    paste_answer(&five, 'y');
    const std::vector<std::string> sent = sent_lines(&five);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], c.sent);
  }
}

// Lines that do not all fit the kept text make the paste too large: dropped whole, however
// many lines it has, the count still told; a paste that just fits is kept whole.
TEST(PasteGuard, APasteLargerThanItsTextIsDroppedWhole) {
  const std::string full_line(255, 'x');  // 256 kept bytes with its line end
  std::string fits, larger;
  for (int i = 0; i < PASTE_SIZE / 256; ++i) fits += full_line + "\r";
  larger = fits + "one more\r";
  paste_state p;
  feed(&p, fits);
  ASSERT_EQ(p.phase, PASTE_ASKING);
  EXPECT_EQ(p.lines, PASTE_SIZE / 256);
  paste_answer(&p, 'y');
  const std::vector<std::string> sent = sent_lines(&p);
  ASSERT_EQ(sent.size(), static_cast<size_t>(PASTE_SIZE / 256));
  EXPECT_EQ(sent.back(), full_line);

  feed(&p, larger);
  EXPECT_EQ(p.phase, PASTE_TOO_LARGE);
  EXPECT_EQ(p.lines, PASTE_SIZE / 256 + 1);
  paste_answer(&p, 'y');  // no question was asked: nothing to send
  EXPECT_EQ(sent_lines(&p), std::vector<std::string>{});
  paste_drop(&p);
  EXPECT_EQ(p.phase, PASTE_NONE);

  // Empty lines past the end of the text are lines too.
  std::string empty_lines(PASTE_SIZE + 10, '\r');
  feed(&p, empty_lines);
  EXPECT_EQ(p.phase, PASTE_TOO_LARGE);
  EXPECT_EQ(p.lines, PASTE_SIZE + 10);
}

// A paste whose end marker does not come: a key after the gap is not part of it.
TEST(PasteGuard, ThePasteIsOverOnceItsLastKeyIsAGapAgo) {
  paste_state p;
  paste_begin(&p, 1000);
  paste_character(&p, 'a', -1, 1500);
  EXPECT_FALSE(paste_gap_passed(&p, 1500 + PASTE_GAP_MS));
  EXPECT_TRUE(paste_gap_passed(&p, 1500 + PASTE_GAP_MS + 1));
  paste_line_end(&p, 3000);  // every key of the paste counts as its last
  EXPECT_FALSE(paste_gap_passed(&p, 3000 + PASTE_GAP_MS));
  paste_other_key(&p, 4000);
  EXPECT_FALSE(paste_gap_passed(&p, 4000 + PASTE_GAP_MS));
  EXPECT_TRUE(paste_gap_passed(&p, 4001 + PASTE_GAP_MS));
}

// How long an idle wait may sleep before the gap passes: exactly until paste_gap_passed
// holds (a wait any shorter wakes for nothing, any longer shows the end late); none when
// no paste is gathered.
TEST(PasteGuard, TheWaitLeftIsUntilTheGapHasPassed) {
  paste_state p;
  EXPECT_EQ(paste_gap_left(&p, 0), -1);
  paste_begin(&p, 1000);
  paste_character(&p, 'a', -1, 1500);
  for (const int64_t now : {int64_t{1500}, int64_t{2000}, 1500 + PASTE_GAP_MS, 1501 + PASTE_GAP_MS, 9000 + PASTE_GAP_MS}) {
    SCOPED_TRACE(now);
    const int64_t left = paste_gap_left(&p, now);
    ASSERT_GE(left, 0);
    EXPECT_TRUE(paste_gap_passed(&p, now + left));
    if (left > 0) {
      EXPECT_FALSE(paste_gap_passed(&p, now + left - 1));
    }
  }
  paste_end(&p);
  EXPECT_EQ(paste_gap_left(&p, 9000), -1);  // typed now: nothing to wait for
}

}  // namespace
