// The key step: typed lines through the real line editor become frames read back byte for
// byte by a loopback peer; slash commands by name, argument and letter case; HELP's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chat/commands.h"
#include "chat/frame.h"
#include "console/input.h"
#include "console/screen.h"
#include "pc/bios.h"
#include "pc/keyboard.h"
#include "tests/chat/chat_fixture.h"

namespace {

class KeyStep : public open_conversation {
 protected:
  void SetUp() override {
    open_conversation::SetUp();
    keyboard_reset();
    std::strcpy(nickname, "nick");
  }

  // Types `keys` as the terminal sends them and runs the key step until they are used up;
  // returns what went to the server (a marker frame sent afterwards bounds the read).
  std::string type(const std::string& keys) {
    // A few characters at a time, as a typist would, so the key queue never overflows.
    for (size_t at = 0; at < keys.size();) {
      size_t n = std::min<size_t>(8, keys.size() - at);
      while (at + n < keys.size() && (keys[at + n] & 0xC0) == 0x80) ++n;  // whole characters
      keyboard_feed_bytes(keys.data() + at, n);
      at += n;
      pc_key key;
      for (int i = 0; i < 64 && bios_key_peek(&key); ++i) key_step(line_buffer, nickname);
    }
    send_frame("MARK", "end");
    std::string sent = peer.read_until("MARK\nend\n\n", 5000);
    EXPECT_TRUE(sent.ends_with("MARK\nend\n\n")) << sent;
    return sent.substr(0, sent.size() - std::strlen("MARK\nend\n\n"));
  }

  // As type, with the key step of a conversation that has no connection; true when a line
  // asked to leave. What reaches the server is checked to be nothing.
  bool type_unconnected(const std::string& keys) {
    bool left = false;
    keyboard_feed_bytes(keys.data(), keys.size());
    pc_key key;
    for (int i = 0; i < 64 && bios_key_peek(&key); ++i) left = key_step_unconnected(line_buffer, nickname) || left;
    send_frame("MARK", "end");
    EXPECT_EQ(peer.read_until("MARK\nend\n\n", 5000), "MARK\nend\n\n") << keys;
    return left;
  }

  char line_buffer[LINE_BUFFER_SIZE] = {};
  char nickname[NICKNAME_SIZE] = {};
};

TEST_F(KeyStep, LinesAndCommands) {
  struct row {
    const char* keys;
    std::string sent;
  };
  const std::vector<row> rows = {
      {"hello\r", "SAY\nhello\n\n"},
      {"\r", "SAY\n\n\n"},
      {" /who\r", "SAY\n /who\n\n"},
      {"100% %s%n\r", "SAY\n100% %s%n\n\n"},
      {"/who\r", "WHOALL\nnick\n\n"},
      {"/Who\r", "WHOALL\nnick\n\n"},
      {"/WHO\r", "WHOALL\nnick\n\n"},
      {"/who extra words\r", "WHOALL\nnick\n\n"},
      {"/whoall\r", ""},
      {"/helpme\r", ""},
      {"/wh\r", ""},
      {"/\r", ""},
      {"/ who\r", ""},
      {"//who\r", ""},
      {"/name\r", ""},
      {"/name \r", ""},
      {"/memo\r", "MEMO\n\n\n"},
      {"/memo \r", "MEMO\n\n\n"},
      {"/MeMo back at  five \r", "MEMO\nback at  five \n\n"},
      {"/quit\r", "END\nnick\n\n"},
      {"/quit see you\r", "END\nnick\n\n"},
      {"/End\r", "END\nnick\n\n"},
      {"/exit\r", "END\nnick\n\n"},
      {"/help\r", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(type(r.keys), r.sent) << r.keys;
    EXPECT_STREQ(nickname, "nick") << r.keys;
    EXPECT_EQ(input_length(), 0) << r.keys;
  }
}

TEST_F(KeyStep, JapaneseTextGoesOutAsCodePage932) {
  EXPECT_EQ(type("日本語です\r"), "SAY\n" + cp932("日本語です") + "\n\n");
  // Case is folded for a-z only: full-width letters are no command name.
  EXPECT_EQ(type("/ｗｈｏ\r"), "");
  EXPECT_EQ(type("/memo 表ソ\r"), "MEMO\n" + cp932("表ソ") + "\n\n");
}

TEST_F(KeyStep, NameChangesTheNicknameOfLaterFrames) {
  EXPECT_EQ(type("/name  word\r"), "NAME\n word\n\n");
  EXPECT_STREQ(nickname, " word");
  EXPECT_EQ(type("/who\r"), "WHOALL\n word\n\n");
  EXPECT_EQ(type("/quit\r"), "END\n word\n\n");
  EXPECT_EQ(type("/NAME 謎 の人\r"), "NAME\n" + cp932("謎 の人") + "\n\n");
  EXPECT_EQ(type("/name\r"), "");
  EXPECT_EQ(std::string(nickname), cp932("謎 の人"));
}

TEST_F(KeyStep, LongestLineIsOneWholeFrame) {
  std::string sent = type(std::string(400, 'a') + "\r");
  ASSERT_TRUE(sent.starts_with("SAY\na"));
  ASSERT_TRUE(sent.ends_with("a\n\n"));
  EXPECT_LE(sent.size(), 261u);
  EXPECT_EQ(sent.find('\n', 4), sent.size() - 2);
  EXPECT_EQ(input_length(), 0);
}

// Between tries to connect again: no line goes out; each that would have is shown in the
// history, /HELP still works, and /QUIT, /END and /EXIT leave.
TEST_F(KeyStep, WithoutAConnectionNothingIsSentAndNothingTypedIsLostUnseen) {
  const std::string not_sent = "*** not sent (not connected): ";
  struct row {
    std::string keys;
    std::vector<std::string> shown;  // history lines added
    bool leaves;
    int16_t left_typed;  // bytes left on the input line
  };
  const std::vector<row> rows = {
      {"hello\r", {not_sent + "hello"}, false, 0},
      {"\r", {not_sent}, false, 0},
      {"100% %s%n\r", {not_sent + "100% %s%n"}, false, 0},
      {"日本\r", {cp932(not_sent + "日本")}, false, 0},
      {"/who\r", {not_sent + "/who"}, false, 0},
      {"/name bob\r", {not_sent + "/name bob"}, false, 0},
      {"/MEMO back soon\r", {not_sent + "/MEMO back soon"}, false, 0},
      {"/whoall\r", {}, false, 0},
      {"/\r", {}, false, 0},
      {"/help\r", {cp932("*** ヘルプ"), "/WHO", cp932("/NAME [新しい名前]"), cp932("/MEMO [メモ]"), "/QUIT"}, false, 0},
      {"half", {}, false, 4},
      {"\x7f\x7f\x7f\x7f/quit\r", {}, true, 0},
      {"/End now\r", {}, true, 0},
      {"/exit\r", {}, true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.keys);
    const int16_t from = history_head();
    EXPECT_EQ(type_unconnected(r.keys), r.leaves);
    EXPECT_EQ(history_lines_since(from), r.shown);
    EXPECT_STREQ(nickname, "nick");
    EXPECT_EQ(input_length(), r.left_typed);
  }
}

TEST_F(KeyStep, HelpShowsFiveLines) {
  int16_t from = history_head();
  EXPECT_EQ(type("/HeLp me\r"), "");
  EXPECT_EQ(history_lines_since(from),
            (std::vector<std::string>{cp932("*** ヘルプ"), "/WHO", cp932("/NAME [新しい名前]"),
                                      cp932("/MEMO [メモ]"), "/QUIT"}));
  // A sent line adds nothing to the history.
  from = history_head();
  type("hello\r");
  EXPECT_EQ(history_lines_since(from), std::vector<std::string>{});
}

}  // namespace
