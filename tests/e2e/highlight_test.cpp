// The settings that mark texts, through the real binary on a real terminal: `highlight`
// (another member's text that names you, after /NAME the new name, every call and pull:
// bright yellow on the terminal's own background, every row, also scrolled back),
// `colours` (each sender's [name] in its colour, yours in the seventh, on 16 and on 8
// colours) and `bell` (what rings, and at most once a second).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

// Starts the client with `settings` (none when empty) and `env`, joined as alice.
bool join(client_session& s, const std::string& settings, const std::vector<std::string>& env = {}) {
  if (!settings.empty()) s.use_settings(settings);
  if (!s.start({"127.0.0.1", std::to_string(s.server.port()), s.nickname}, env)) return false;
  return s.server.accept(10000) && s.server.read_until("\n\n", 10000) == "BEGIN\nalice\n\n" &&
         s.screen.wait_for_text(e2e::title_text, 10000);
}

// The row of the history window that shows `text` (UTF-8, blanks after it trimmed); -1.
int row_of(const pty_screen& p, const std::string& text) {
  for (int r = 1; r < p.rows() - 2; ++r) {
    if (e2e::rtrim(p.row_text(r)) == text) return r;
  }
  return -1;
}

// Columns [from, from + n) of `row` in palette colour `fg` (-1: the terminal's own), bold or
// not, on the terminal's own background.
testing::AssertionResult cells_are(const pty_screen& p, int row, int from, int n, int fg, bool bold = false) {
  for (int k = from; k < from + n; ++k) {
    const pty_cell c = p.cell(row, k);
    if (c.width == 0) continue;  // the right half of a wide character
    if (c.fg.is_default != (fg < 0) || (fg >= 0 && c.fg.index != fg) || !c.bg.is_default || c.bold != bold) {
      return testing::AssertionFailure() << "row " << row << " column " << k << " '" << c.text << "': fg "
                                         << (c.fg.is_default ? -1 : c.fg.index) << (c.bold ? " bold" : "")
                                         << (c.bg.is_default ? "" : " on a background of its own");
    }
  }
  return testing::AssertionSuccess();
}

// The columns of a row's text up to its first character that is not ASCII.
int ascii_columns(const std::string& text) {
  int n = 0;
  while (n < static_cast<int>(text.size()) && static_cast<unsigned char>(text[n]) < 0x80) ++n;
  return n;
}

TEST(Highlight, TextsThatNameYouCallsAndPullsAreBrightYellowOnEveryRow) {
  client_session s;
  ASSERT_TRUE(join(s, "highlight = on\n"));
  const std::string long_text = std::string(150, 'y') + " ALICE";
  struct shown {
    std::string frame;
    std::vector<std::string> rows;  // as they show, UTF-8
    bool marked;
  };
  const std::vector<shown> texts = {
      {"SAY\nbob\nhi alice\n\n", {"[bob] hi alice"}, true},
      {"SAY\nbob\nhello all\n\n", {"[bob] hello all"}, false},
      {"SAY\nalice\nI am alice\n\n", {"[alice] I am alice"}, false},  // your own, sent back
      {"CALL\nbob\nsee you\n\n", {"*** bob さんから電報が届きました", "see you"}, true},
      {"PULL\nlobby\n\n", {"*** チャンネル lobby へ呼ばれています"}, true},
      {"SAY\nbob\n" + long_text + "\n\n", {"[bob] " + long_text.substr(0, 74), long_text.substr(74, 80), "CE"}, true},
      {"LOGON\ncarol\n\n", {"*** carol さんが logon しました"}, false},
  };
  int row = 1;
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(s.server.send(texts[i].frame));
    const std::string& last = texts[i].rows.back();
    ASSERT_TRUE(s.screen.wait_for([&](const pty_screen& p) { return row_of(p, last) >= 0; }, 10000))
        << s.screen.screen_text();
    for (const std::string& text : texts[i].rows) {
      EXPECT_EQ(e2e::rtrim(s.screen.row_text(row)), text);
      EXPECT_TRUE(cells_are(s.screen, row, 0, ascii_columns(text), texts[i].marked ? 11 : -1)) << text;
      ++row;
    }
  }
  // Pushed out of the window and scrolled back to: drawn as they came.
  std::string more;
  for (int i = 1; i <= 30; ++i) more += "SAY\nbob\nline " + std::to_string(i) + "\n\n";
  ASSERT_TRUE(s.server.send(more));
  ASSERT_TRUE(s.screen.wait_for([](const pty_screen& p) { return row_of(p, "[bob] line 30") == 22; }, 10000));
  ASSERT_TRUE(s.screen.send("\x1b[5~\x1b[5~\x1b[5~"));
  ASSERT_TRUE(s.screen.wait_for([](const pty_screen& p) { return row_of(p, "[bob] hi alice") == 1; }, 10000))
      << s.screen.screen_text();
  EXPECT_TRUE(cells_are(s.screen, 1, 0, 14, 11));
  EXPECT_TRUE(cells_are(s.screen, 2, 0, 15, -1));
  EXPECT_TRUE(cells_are(s.screen, 7, 0, 80, 11));
  EXPECT_TRUE(cells_are(s.screen, 8, 0, 80, 11));
  EXPECT_TRUE(cells_are(s.screen, 9, 0, 2, 11));
  EXPECT_TRUE(cells_are(s.screen, 10, 0, 8, -1));
  // The title and the input row keep their look.
  EXPECT_EQ(s.screen.cell(0, 0).bg.index, 12);
  EXPECT_EQ(s.screen.cell(23, 0).bg.index, 12);
}

// The nickname that counts is the current one: after /NAME the new one, not the old.
TEST(Highlight, AfterNameTheNewNicknameCounts) {
  client_session s;
  ASSERT_TRUE(join(s, "highlight = on\nbell = mention\n"));
  EXPECT_EQ(s.type("/NAME Carol\r"), "NAME\nCarol\n\n");
  ASSERT_TRUE(s.show("SAY\nbob\nalice?\n\n", "[bob] alice?"));
  ASSERT_TRUE(s.show("SAY\nbob\nhey carol\n\n", "[bob] hey carol"));
  EXPECT_TRUE(cells_are(s.screen, 1, 0, 12, -1));
  EXPECT_TRUE(cells_are(s.screen, 2, 0, 15, 11));
  EXPECT_EQ(s.screen.bells(), 1);
  // Your own SAY under the new name is not marked.
  ASSERT_TRUE(s.show("SAY\nCarol\ncarol here\n\n", "[Carol] carol here"));
  EXPECT_TRUE(cells_are(s.screen, 3, 0, 18, -1));
}

// A Japanese nickname, given in UTF-8 and joined with in code page 932: found where its
// characters begin, not where its bytes happen to stand across the text's characters.
TEST(Highlight, AJapaneseNicknameIsFoundOnlyAsItsCharacters) {
  client_session s;
  s.use_settings("highlight = on\n");
  ASSERT_TRUE(s.start({"127.0.0.1", std::to_string(s.server.port()), "アリス"}));
  ASSERT_TRUE(s.server.accept(10000));
  ASSERT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\n\x83\x41\x83\x8A\x83\x58\n\n");
  ASSERT_TRUE(s.screen.wait_for_text(e2e::title_text, 10000));
  // アリスさん; then ャ (83 83), A, リ, ス: the nickname's bytes from ャ's second byte on.
  ASSERT_TRUE(s.show("SAY\nbob\n\x83\x41\x83\x8A\x83\x58\x82\xB3\x82\xF1\n\n", "[bob] アリスさん"));
  ASSERT_TRUE(s.show("SAY\nbob\n\x83\x83\x41\x83\x8A\x83\x58\n\n", "[bob] ャAリス"));
  EXPECT_TRUE(cells_are(s.screen, 1, 0, 16, 11));
  EXPECT_TRUE(cells_are(s.screen, 2, 0, 13, -1));
}

// Each [name] in the colour its bytes choose, the rest of the text as without settings;
// your own in the seventh. On eight colours a bright colour shows bold.
TEST(Colours, EachNameInItsColourAndYoursInTheSeventh) {
  struct name_case {
    std::string name;
    int fg16, fg8;
    bool bold8;
  };
  // bob: bright red (0x0C); hal: bright green (0x0A); judy: bright magenta (0x0D); trent:
  // bright blue (0x09); eve: green (0x02); alice (you): light grey (0x07).
  const std::vector<name_case> names = {
      {"bob", 9, 1, true}, {"hal", 10, 2, true}, {"judy", 13, 5, true},
      {"trent", 12, 4, true}, {"eve", 2, 2, false}, {"alice", 7, 7, false},
  };
  for (const char* term : {"TERM=xterm-256color", "TERM=xterm"}) {
    SCOPED_TRACE(term);
    const bool eight = std::string(term) == "TERM=xterm";
    client_session s;
    ASSERT_TRUE(join(s, "colours = on\n", {term}));
    int row = 1;
    for (const name_case& n : names) {
      ASSERT_TRUE(s.show("SAY\n" + n.name + "\nhi all\n\n", "[" + n.name + "] hi all"));
      const int width = static_cast<int>(n.name.size()) + 2;
      EXPECT_TRUE(cells_are(s.screen, row, 0, width, eight ? n.fg8 : n.fg16, eight && n.bold8)) << n.name;
      EXPECT_TRUE(cells_are(s.screen, row, width, 7, -1)) << n.name;
      ++row;
    }
    // Not a SAY: no name to colour.
    ASSERT_TRUE(s.show("LOGON\nbob\n\n", "*** bob さんが logon しました"));
    EXPECT_TRUE(cells_are(s.screen, row, 0, 10, -1));
  }
}

// What rings: `mention` on what highlight marks (with highlight off too), `all` on every
// frame but your own SAY, `off` and no settings file never.
TEST(Bell, RingsOnWhatItIsSetTo) {
  struct bell_case {
    std::string settings;
    std::string frame, shown;
    int bells;
  };
  const std::vector<bell_case> cases = {
      {"bell = mention\n", "SAY\nbob\nhi alice\n\n", "[bob] hi alice", 1},
      {"bell = mention\nhighlight = on\n", "SAY\nbob\nhi all\n\n", "[bob] hi all", 0},
      {"bell = mention\n", "SAY\nalice\nalice here\n\n", "[alice] alice here", 0},
      {"bell = mention\n", "PULL\nlobby\n\n", "*** チャンネル lobby へ呼ばれています", 1},
      {"bell = mention\n", "LOGON\ncarol\n\n", "*** carol さんが logon しました", 0},
      {"bell = all\n", "LOGON\ncarol\n\n", "*** carol さんが logon しました", 1},
      {"bell = all\n", "SAY\nalice\nme\n\n", "[alice] me", 0},
      {"bell = off\nhighlight = on\n", "CALL\nbob\nhi\n\n", "*** bob さんから電報が届きました", 0},
      {"", "CALL\nbob\nhi\n\n", "*** bob さんから電報が届きました", 0},
  };
  for (const bell_case& c : cases) {
    SCOPED_TRACE(c.settings + c.frame);
    client_session s;
    ASSERT_TRUE(join(s, c.settings));
    // The bell is written before the frame that shows its text: once the text shows, every
    // bell it rang has been counted.
    ASSERT_TRUE(s.show(c.frame, c.shown));
    EXPECT_EQ(s.screen.bells(), c.bells);
  }
}

// Fifty texts that name you, in one send: one bell, and one more for each second the
// client took over them at most.
TEST(Bell, AtMostOnceASecond) {
  client_session s;
  ASSERT_TRUE(join(s, "bell = mention\n"));
  std::string frames;
  for (int i = 1; i <= 50; ++i) frames += "SAY\nbob\nalice " + std::to_string(i) + "\n\n";
  const int64_t start = clock_ms();
  ASSERT_TRUE(s.show(frames, "[bob] alice 50"));
  const int64_t took = clock_ms() - start;
  EXPECT_GE(s.screen.bells(), 1);
  EXPECT_LE(s.screen.bells(), 1 + took / 1000) << took << " ms";
}

}  // namespace
