// resize = relayout through the real binary on a real terminal: resized smaller and larger
// the console takes the new size (title, history window, input row, last row), the
// history's Japanese texts cut again at the new width with the newest line at the bottom
// (or all of them from the top when they fit), the input line with its cursor and a view
// for the width, the paste guard's question, the marker and a held screen on the new last
// row, sizes with no history row and above 255 columns; without the setting (or with
// resize = keep) the console keeps the size it found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

constexpr int WAIT_MS = 10000;
const std::string LEFT = "\x1b[D", PGUP = "\x1b[5~";

// A text of the room: "line i " and `kanji` characters, 日 and 本 in turn; on the wire in
// code page 932, on the screen in UTF-8.
struct room_text {
  std::string sjis, utf8;
  std::vector<std::pair<std::string, int>> characters;  // UTF-8 and columns of each
};

room_text text_of(int i, int kanji) {
  room_text t;
  const std::string head = "[n] line " + std::to_string(i) + " ";
  for (char c : head) t.characters.push_back({std::string(1, c), 1});
  t.sjis = "line " + std::to_string(i) + " ";
  for (int k = 0; k < kanji; ++k) {
    t.sjis += k % 2 == 0 ? "\x93\xfa" : "\x96\x7b";
    t.characters.push_back({k % 2 == 0 ? "日" : "本", 2});
  }
  for (const auto& c : t.characters) t.utf8 += c.first;
  return t;
}

std::string say(const room_text& t) { return "SAY\nn\n" + t.sjis + "\n\n"; }

// The rows of the texts cut at `columns`, between characters, as a history window shows them.
std::vector<std::string> rows_at(const std::vector<room_text>& texts, int columns) {
  std::vector<std::string> rows;
  for (const room_text& t : texts) {
    std::string row;
    int used = 0;
    for (const auto& c : t.characters) {
      if (used + c.second > columns) {
        rows.push_back(row);
        row.clear();
        used = 0;
      }
      row += c.first;
      used += c.second;
    }
    rows.push_back(row);
  }
  return rows;
}

// The screen's rows [first, first + expected.size()) show `expected`, blanks at their ends
// trimmed.
bool rows_show(const pty_screen& p, int first, const std::vector<std::string>& expected) {
  for (size_t i = 0; i < expected.size(); ++i)
    if (e2e::rtrim(p.row_text(first + static_cast<int>(i))) != expected[i]) return false;
  return true;
}

std::vector<std::string> last(const std::vector<std::string>& rows, size_t n) {
  return {rows.end() - static_cast<long>(n < rows.size() ? n : rows.size()), rows.end()};
}

// The title on row 0, as much of it as the terminal's width shows.
bool title_on_row_0(const pty_screen& p) {
  return p.row_text(0).rfind(e2e::title_text.substr(0, static_cast<size_t>(p.cols())), 0) == 0;
}

// Smaller, larger and back, with Japanese texts that wrap: each screen is the one the
// console would have drawn had it started at that size and been sent the same texts (all of
// them from the first row where they fit). The ring is deep enough to keep every text at
// every width.
TEST(Relayout, SmallerAndLargerTerminalsWithJapaneseTexts) {
  client_session s;
  s.use_settings("resize = relayout\nscrollback = 2000\n");
  ASSERT_TRUE(s.connect());
  std::vector<room_text> texts;
  std::string frames;
  for (int i = 1; i <= 30; ++i) {
    texts.push_back(text_of(i, i * 7 % 50));
    frames += say(texts.back());
  }
  ASSERT_TRUE(s.server.send(frames));
  ASSERT_TRUE(s.screen.wait_for([&](const pty_screen& p) { return rows_show(p, 1, last(rows_at(texts, 80), 22)); },
                                WAIT_MS))
      << s.screen.screen_text();
  ASSERT_TRUE(s.screen.send("draft"));

  struct size_case {
    int rows, columns;
    bool all_fit;
  };
  for (const size_case& c : {size_case{12, 40, false}, size_case{60, 200, true}, size_case{25, 80, false}}) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
    s.screen.resize(c.rows, c.columns);
    const int window = c.rows - 3;
    const std::vector<std::string> all = rows_at(texts, c.columns);
    std::vector<std::string> expected = c.all_fit ? all : last(all, static_cast<size_t>(window));
    if (c.all_fit) expected.resize(static_cast<size_t>(window));
    EXPECT_TRUE(s.screen.wait_for(
        [&](const pty_screen& p) {
          return title_on_row_0(p) && rows_show(p, 1, expected) && e2e::rtrim(p.row_text(c.rows - 2)) == "draft" &&
                 e2e::rtrim(p.row_text(c.rows - 1)).empty() && p.cursor_row() == c.rows - 2 && p.cursor_col() == 5;
        },
        WAIT_MS))
        << s.screen.screen_text();
    EXPECT_EQ(s.screen.cell(0, 0).bg.index, s.screen.cell(0, c.columns - 1).bg.index) << "the title row across";
    // The conversation goes on at the new size.
    texts.push_back(text_of(100 + c.rows, 30));
    ASSERT_TRUE(s.server.send(say(texts.back())));
    const std::vector<std::string> now = rows_at(texts, c.columns);
    EXPECT_TRUE(s.screen.wait_for(
        [&](const pty_screen& p) {
          return c.all_fit ? rows_show(p, 1, std::vector<std::string>(now.begin(), now.end()))
                           : rows_show(p, 1, last(now, static_cast<size_t>(window)));
        },
        WAIT_MS))
        << s.screen.screen_text();
  }
  EXPECT_EQ(s.type("\r"), "SAY\ndraft\n\n");
  EXPECT_EQ(pty_find_stray_controls(s.screen.raw_output()), "");
}

// A long Japanese line: kept with its cursor, its view worked out for each width so that the
// cursor and the characters around it are in sight; typing goes on where the cursor is, and
// the whole line goes out.
TEST(Relayout, TheInputLineKeepsItsCursorAndGetsAView) {
  client_session s;
  s.use_settings("resize = relayout\n");
  ASSERT_TRUE(s.connect());
  std::string typed = "a";
  for (int i = 0; i < 60; ++i) typed += "日";
  ASSERT_TRUE(s.screen.send(typed));
  std::string lefts;
  for (int i = 0; i < 10; ++i) lefts += LEFT;
  ASSERT_TRUE(s.screen.send(lefts));  // before the 51st kanji: byte 101
  struct width_case {
    int rows, columns;
    int cursor_col;  // -1: anywhere 8 columns or more from either edge
  };
  for (const width_case& w : {width_case{25, 40, -1}, width_case{30, 200, 101}, width_case{10, 30, -1}}) {
    SCOPED_TRACE(std::to_string(w.rows) + "x" + std::to_string(w.columns));
    s.screen.resize(w.rows, w.columns);
    const int input_row = w.rows - 2;
    EXPECT_TRUE(s.screen.wait_for(
        [&](const pty_screen& p) {
          const int col = p.cursor_col();
          if (!title_on_row_0(p) || p.cursor_row() != input_row) return false;
          if (w.cursor_col >= 0) return col == w.cursor_col && e2e::rtrim(p.row_text(input_row)) == typed;
          // The kanji after the cursor is under it; the row shows nothing but the line's
          // characters, whole.
          const std::string row = e2e::rtrim(p.row_text(input_row));
          return col >= 8 && col <= w.columns - 8 && p.text_at(input_row, col, 2) == "日" &&
                 row.find_first_not_of(" a日") == std::string::npos && row.find("日") != std::string::npos;
        },
        WAIT_MS))
        << s.screen.screen_text() << "cursor " << s.screen.cursor_row() << "," << s.screen.cursor_col();
  }
  std::string sent = "SAY\na";
  for (int i = 0; i < 50; ++i) sent += "\x93\xFA";
  sent += "x";
  for (int i = 0; i < 10; ++i) sent += "\x93\xFA";
  EXPECT_EQ(s.type("x\r"), sent + "\n\n");
}

// A paste being asked about keeps its question on the new input row, and the answer works.
TEST(Relayout, APasteBeingAskedAboutKeepsItsQuestion) {
  client_session s;
  s.use_settings("resize = relayout\npaste = ask\n");
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.screen.send("draft"));
  ASSERT_TRUE(s.screen.send("\x1b[200~one\rtwo\r日本\rfour\rfive\x1b[201~"));
  ASSERT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) { return e2e::rtrim(p.row_text(23)) == "paste 5 lines? (y/n)"; }, WAIT_MS));
  s.screen.resize(20, 50);
  ASSERT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) { return title_on_row_0(p) && e2e::rtrim(p.row_text(18)) == "paste 5 lines? (y/n)"; },
      WAIT_MS))
      << s.screen.screen_text();
  ASSERT_TRUE(s.screen.send("y"));
  for (const std::string line : {"one", "two", "\x93\xfa\x96\x7b", "four", "five"})
    EXPECT_EQ(s.server.read_until("\n\n", WAIT_MS), "SAY\n" + line + "\n\n");
  EXPECT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(18)) == "draft"; }, WAIT_MS));
}

// The marker on the new last row, counting on; then the held screen's notice there, cut for
// each width so that "press any key" stays in sight; a key ends the run as it would have.
TEST(Relayout, TheMarkerAndAHeldScreenOnTheNewLastRow) {
  client_session s;
  s.use_settings("resize = relayout\nmarker = on\non_loss = hold\n");
  ASSERT_TRUE(s.connect());
  std::string frames;
  for (int i = 1; i <= 40; ++i) frames += "SAY\nn\nline " + std::to_string(i) + "\n\n";
  ASSERT_TRUE(s.server.send(frames));
  ASSERT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(22)) == "[n] line 40"; },
                                WAIT_MS));
  ASSERT_TRUE(s.screen.send(PGUP));  // lines 8 to 29 in view
  ASSERT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(22)) == "[n] line 29"; },
                                WAIT_MS));
  ASSERT_TRUE(s.server.send("SAY\nn\nline 41\n\nSAY\nn\nline 42\n\nSAY\nn\nline 43\n\n"));
  ASSERT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(24)) == "-- 3 new --"; },
                                WAIT_MS));
  // 27 rows from line 8 still leave the three out of view; 35 show two of them.
  s.screen.resize(30, 60);
  EXPECT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) {
        return e2e::rtrim(p.row_text(29)) == "-- 3 new --" && e2e::rtrim(p.row_text(1)) == "[n] line 8" &&
               e2e::rtrim(p.row_text(27)) == "[n] line 34";
      },
      WAIT_MS))
      << s.screen.screen_text();
  s.screen.resize(38, 60);
  EXPECT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) {
        return e2e::rtrim(p.row_text(37)) == "-- 1 new --" && e2e::rtrim(p.row_text(35)) == "[n] line 42";
      },
      WAIT_MS))
      << s.screen.screen_text();

  s.server.close();
  const std::string why = "the server closed the connection";
  ASSERT_TRUE(s.screen.wait_for(
      [&](const pty_screen& p) { return e2e::rtrim(p.row_text(37)) == why + " -- press any key"; }, 20000))
      << s.screen.screen_text();
  struct step {
    int rows, columns;
    std::string shown;
  };
  for (const step& st : {step{20, 40, "the server closed the c -- press any key"}, step{4, 80, why + " -- press any key"},
                         step{25, 100, why + " -- press any key"}}) {
    SCOPED_TRACE(std::to_string(st.rows) + "x" + std::to_string(st.columns));
    s.screen.resize(st.rows, st.columns);
    EXPECT_TRUE(s.screen.wait_for(
        [&](const pty_screen& p) { return title_on_row_0(p) && e2e::rtrim(p.row_text(st.rows - 1)) == st.shown; },
        WAIT_MS))
        << s.screen.screen_text();
  }
  EXPECT_EQ(s.screen.wait_exit(300), -1) << "still held";
  ASSERT_TRUE(s.screen.send("x"));
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  EXPECT_EQ(s.out(), e2e::banner + "waiting...\rconnect   \n\x1b[2J" + "disconnect...\n");
  EXPECT_TRUE(s.terminal_given_back());
}

// No history row, one row, one column, more than 255 columns: the client draws within what
// it has, nothing it shows is lost, and back at a usual size the screen is whole again.
TEST(Relayout, TinyAndHugeTerminals) {
  client_session s;
  s.use_settings("resize = relayout\n");
  ASSERT_TRUE(s.connect());
  std::vector<room_text> texts;
  for (int i = 1; i <= 5; ++i) texts.push_back(text_of(i, 120));  // 240 bytes and more
  std::string frames;
  for (const room_text& t : texts) frames += say(t);
  ASSERT_TRUE(s.server.send(frames));
  ASSERT_TRUE(s.screen.send("typed"));
  ASSERT_TRUE(s.screen.wait_for([&](const pty_screen& p) { return rows_show(p, 1, rows_at(texts, 80)); }, WAIT_MS))
      << s.screen.screen_text();

  // Three rows: the title, the input row, the last row; no window.
  s.screen.resize(3, 80);
  EXPECT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) {
        return title_on_row_0(p) && e2e::rtrim(p.row_text(1)) == "typed" && p.cursor_row() == 1 && p.cursor_col() == 5;
      },
      WAIT_MS))
      << s.screen.screen_text();
  // A text that comes meanwhile is kept for the next window.
  texts.push_back(text_of(6, 10));
  ASSERT_TRUE(s.server.send(say(texts.back())));
  for (const auto& size : {std::pair{1, 1}, std::pair{2, 10}, std::pair{1, 80}}) s.screen.resize(size.first, size.second);
  // 300 columns: the console takes 255, from the terminal's left.
  s.screen.resize(60, 300);
  EXPECT_TRUE(s.screen.wait_for(
      [&](const pty_screen& p) {
        return title_on_row_0(p) && rows_show(p, 1, rows_at(texts, 255)) && e2e::rtrim(p.row_text(58)) == "typed" &&
               p.cursor_row() == 58 && p.cursor_col() == 5;
      },
      WAIT_MS))
      << s.screen.screen_text();
  EXPECT_EQ(s.screen.text_at(1, 255, 45), std::string(45, ' '));
  s.screen.resize(25, 80);
  EXPECT_TRUE(s.screen.wait_for(
      [&](const pty_screen& p) {
        return title_on_row_0(p) && rows_show(p, 1, rows_at(texts, 80)) && e2e::rtrim(p.row_text(23)) == "typed";
      },
      WAIT_MS))
      << s.screen.screen_text();
  EXPECT_EQ(s.type("\r"), "SAY\ntyped\n\n");
  EXPECT_EQ(pty_find_stray_controls(s.screen.raw_output()), "");
}

// Without the setting, and with resize = keep, the console keeps the size it found: a
// smaller terminal shows the part that holds the cursor, the title out of sight.
TEST(Relayout, KeepKeepsTheSizeFoundAtStart) {
  for (const std::string settings : {"", "resize = keep\n"}) {
    SCOPED_TRACE(settings.empty() ? "no settings file" : settings);
    client_session s;
    if (!settings.empty()) s.use_settings(settings);
    ASSERT_TRUE(s.connect());
    std::string frames;
    for (int i = 1; i <= 30; ++i) frames += "SAY\nn\nline " + std::to_string(i) + "\n\n";
    ASSERT_TRUE(s.server.send(frames));
    ASSERT_TRUE(s.screen.send("hello"));
    ASSERT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(22)) == "[n] line 30"; },
                                  WAIT_MS));
    s.screen.resize(12, 40);
    EXPECT_TRUE(s.screen.wait_for(
        [](const pty_screen& p) {
          return p.text_at(10, 0, 5) == "hello" && p.cursor_row() == 10 && e2e::rtrim(p.row_text(9)) == "[n] line 30" &&
                 e2e::rtrim(p.row_text(0)) == "[n] line 21";
        },
        WAIT_MS))
        << s.screen.screen_text();
    s.screen.resize(25, 80);
    EXPECT_TRUE(s.screen.wait_for(
        [](const pty_screen& p) {
          return title_on_row_0(p) && e2e::rtrim(p.row_text(22)) == "[n] line 30" && p.text_at(23, 0, 5) == "hello";
        },
        WAIT_MS))
        << s.screen.screen_text();
  }
}

}  // namespace
