// A conversation with the real varnel binary: the frames it exchanges byte for byte, what
// each server message shows, typing and editing Japanese, the slash commands, scrollback
// and a resized terminal.
#include <gtest/gtest.h>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

// The server's BEGIN is answered with WHOALL; then every row of the message table shows
// as its history lines, Japanese in the UTF-8 terminal.
TEST(Conversation, ServerMessages) {
  client_session s;
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.server.send("BEGIN\nwelcome\n\x93\xFA\x96\x7B\n\n"));  // 日本
  EXPECT_EQ(s.server.read_until("\n\n", 10000), "WHOALL\nalice\n\n");

  struct row {
    std::string frame;
    std::vector<std::string> lines;
  };
  const row table[] = {
      {"", {"*** Connect welcome", "日本"}},  // the BEGIN above
      {"OK\nsaved\n\n", {"*** saved"}},
      {"ERROR\nno such member\n\n", {"*** ERROR:no such member"}},
      {"WHO\nalice\n\x93\xE4\n\n", {"*** メンバー一覧", "alice", "謎"}},
      {"SAY\n\x93\xE4\n\x95\x5C\x8E\xA6 | \xB1\n\n", {"[謎] 表示 | ｱ"}},  // trail 0x5C, katakana
      {"CALL\nbob\nurgent\n\n", {"*** bob さんから電報が届きました", "urgent"}},
      {"LOGON\ncarol\n\n", {"*** carol さんが logon しました"}},
      {"LOGOFF\ndave\n\n", {"*** dave さんが logoff しました"}},
      {"NAME\nold\nnew\n\n", {"*** old さんが名前を new に変更しました"}},
      {"PULL\nlobby\n\n", {"*** チャンネル lobby へ呼ばれています"}},
      {"FOO\n1\n2\n3\n4\n5\n\n", {"Unkown FOO", "1", "2", "3"}},
      {"ok\nx\n\n", {"Unkown ok", "x"}},
      {"OK\n\n", {"*** (null)"}},
      {"SAY\nonly\n\n", {"[only] (null)"}},
  };
  std::vector<std::string> expected;
  for (const row& r : table) {
    if (!r.frame.empty()) {
      ASSERT_TRUE(s.show(r.frame, r.lines.back())) << r.frame;
    }
    expected.insert(expected.end(), r.lines.begin(), r.lines.end());
  }
  ASSERT_LE(expected.size(), 22u);
  EXPECT_EQ(s.history(static_cast<int>(expected.size())), expected);
  // The server's NAME changes nobody's own nickname: WHO still asks for alice.
  EXPECT_EQ(s.type("/WHO\r"), "WHOALL\nalice\n\n");
}

// Japanese typed as UTF-8 is edited a character at a time and sent as code page 932.
TEST(Conversation, TypingJapanese) {
  client_session s;
  ASSERT_TRUE(s.connect());
  const int input_row = 23;
  ASSERT_TRUE(s.screen.send("日本語"));
  EXPECT_TRUE(s.screen.wait_for(
      [&](const pty_screen& p) { return e2e::rtrim(p.row_text(input_row)) == "日本語" && p.cursor_col() == 6; }, 10000));
  ASSERT_TRUE(s.screen.send("\x7f"));  // Backspace takes the whole of 語
  ASSERT_TRUE(s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(input_row)) == "日本"; }, 10000));
  // Left over 本, then a katakana before it; Delete removes 本.
  ASSERT_TRUE(s.screen.send("\x1b[D"));
  ASSERT_TRUE(s.screen.send("ｱ"));
  ASSERT_TRUE(s.screen.send("\x1b[3~"));
  ASSERT_TRUE(s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(input_row)) == "日ｱ"; }, 10000));
  EXPECT_EQ(s.type("x\r"), "SAY\n\x93\xFA\xB1x\n\n");
  // Enter empties the input row; the client adds nothing of its own to the history.
  ASSERT_TRUE(s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(input_row)).empty(); }, 10000));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(1)), "");
  EXPECT_EQ(s.type("\r"), "SAY\n\n");  // an empty line: SAY, LF, LF and a stray LF
  EXPECT_EQ(s.server.read_exact(1, 10000), "\n");
}

// Slash commands go out as their frames; /QUIT only asks, and the server's END ends.
TEST(Conversation, SlashCommands) {
  client_session s;
  ASSERT_TRUE(s.connect());
  struct command {
    std::string typed, frame;
  };
  const command commands[] = {
      {"/who\r", "WHOALL\nalice\n\n"},
      {"/Who extra\r", "WHOALL\nalice\n\n"},
      {"/memo hi  there\r", "MEMO\nhi  there\n\n"},
      {"/name \xe8\xac\x8e\xe3\x81\xae\xe4\xba\xba\r", "NAME\n\x93\xE4\x82\xCC\x90\x6C\n\n"},  // 謎の人
      {"/WHO\r", "WHOALL\n\x93\xE4\x82\xCC\x90\x6C\n\n"},
      {" /who\r", "SAY\n /who\n\n"},  // not a command
      {"/quit now\r", "END\n\x93\xE4\x82\xCC\x90\x6C\n\n"},
  };
  for (const command& c : commands) EXPECT_EQ(s.type(c.typed), c.frame) << c.typed;

  // Commands that send nothing: the next frame the server gets is the WHOALL after them.
  EXPECT_EQ(s.type("/whoall\r/name\r/name \r/\r/help\r/who\r"), "WHOALL\n\x93\xE4\x82\xCC\x90\x6C\n\n");
  const std::vector<std::string> help = {"*** ヘルプ", "/WHO", "/NAME [新しい名前]", "/MEMO [メモ]", "/QUIT"};
  ASSERT_TRUE(s.screen.wait_for_text("/QUIT", 10000));
  EXPECT_EQ(s.history(5), help);

  // Still running after /quit until the server answers.
  EXPECT_EQ(s.screen.wait_exit(0), -1);
  ASSERT_TRUE(s.server.send("END\n\n"));
  EXPECT_TRUE(s.server.expect_closed(10000));
  s.server.close();
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  EXPECT_TRUE(s.terminal_given_back());
}

// PgUp and Up show older lines, PgDn and Down come back; new lines then follow again.
TEST(Conversation, Scrollback) {
  client_session s;
  ASSERT_TRUE(s.connect());
  std::string frames;
  for (int i = 1; i <= 40; ++i) frames += "SAY\nn\nline " + std::to_string(i) + "\n\n";
  ASSERT_TRUE(s.server.send(frames));
  auto last_row_is = [&](const std::string& text) {
    return s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(22)) == "[n] " + text; }, 10000);
  };
  ASSERT_TRUE(last_row_is("line 40"));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(1)), "[n] line 19") << s.screen.screen_text();
  ASSERT_TRUE(s.screen.send("\x1b[5~"));  // PgUp: half the window, 11 lines
  EXPECT_TRUE(last_row_is("line 29"));
  ASSERT_TRUE(s.screen.send("\x1b[A"));  // Up
  EXPECT_TRUE(last_row_is("line 28"));
  // Scrolled back, a new line changes nothing on the screen.
  ASSERT_TRUE(s.server.send("SAY\nn\nline 41\n\n"));
  ASSERT_TRUE(s.screen.send("\x1b[B"));  // Down
  EXPECT_TRUE(last_row_is("line 29"));
  ASSERT_TRUE(s.screen.send("\x1b[6~"));  // PgDn
  EXPECT_TRUE(last_row_is("line 40"));
  ASSERT_TRUE(s.screen.send("\x1b[6~"));
  EXPECT_TRUE(last_row_is("line 41"));
  ASSERT_TRUE(s.server.send("SAY\nn\nline 42\n\n"));  // following again
  EXPECT_TRUE(last_row_is("line 42"));
}

// A resized terminal is repainted from what the console holds (a smaller one: the part
// with the input row); the console keeps working.
TEST(Conversation, Resize) {
  client_session s;
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.show("SAY\nn\nbefore\n\n", "[n] before"));
  ASSERT_TRUE(s.screen.send("draft"));
  ASSERT_TRUE(s.screen.wait_for_text("draft", 10000));
  for (const auto& size : {std::pair{20, 60}, std::pair{30, 100}}) {
    const int rows = size.first, cols = size.second;  // plain names: Clang 14 cannot capture a binding
    s.screen.resize(rows, cols);
    EXPECT_TRUE(s.screen.wait_for(
        [&](const pty_screen& p) {
          if (rows < 25) return p.row_text(rows - 2).rfind("draft", 0) == 0;
          return p.row_text(0).rfind(e2e::title_text.substr(0, std::min<size_t>(cols, e2e::title_text.size())), 0) == 0 &&
                 p.row_text(1).rfind("[n] before", 0) == 0;
        },
        10000))
        << rows << "x" << cols << "\n"
        << s.screen.screen_text();
  }
  EXPECT_TRUE(s.show("SAY\nn\nafter\n\n", "[n] after"));
  EXPECT_EQ(s.type("\r"), "SAY\ndraft\n\n");
}

}  // namespace
