// Nickname completion through the real varnel binary on a real terminal: Tab completes to
// the nicknames the server's frames showed (member lists, LOGON, NAME's new name, SAY
// speakers) and the own one last; without the setting Tab does nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

constexpr int INPUT_ROW = 23;
constexpr int WAIT_MS = 10000;

// The room as the frames show it: WHO taro and hanako, then tarou logs on, アリス speaks,
// bob becomes takeshi. The most recently seen come first.
void show_the_room(client_session& s) {
  ASSERT_TRUE(s.show("WHO\ntaro\nhanako\n\n", "hanako"));
  ASSERT_TRUE(s.show("LOGON\ntarou\n\n", "tarou さんが logon"));
  ASSERT_TRUE(s.show("SAY\n\x83\x41\x83\x8a\x83\x58\nこ\n\n", "[アリス]"));
  ASSERT_TRUE(s.show("NAME\nbob\ntakeshi\n\n", "takeshi に変更"));
}

TEST(CompletionKeys, TabCompletesTheNicknamesSeen) {
  client_session s;
  s.use_settings("complete = on\n");
  ASSERT_TRUE(s.connect());
  show_the_room(s);
  // takeshi, tarou, taro match "ta": their common start, then each in turn.
  ASSERT_TRUE(s.screen.send("ta\t"));
  EXPECT_TRUE(s.screen.wait_for([](const pty_screen& p) { return p.cursor_col() == 2; }, WAIT_MS));
  ASSERT_TRUE(s.screen.send("\t"));
  EXPECT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) { return e2e::rtrim(p.row_text(INPUT_ROW)) == "takeshi:" && p.cursor_col() == 9; }, WAIT_MS))
      << s.screen.row_text(INPUT_ROW);
  EXPECT_EQ(s.type("\t\r"), "SAY\ntarou: \n\n");
  const struct {
    const char* name;
    std::string typed, sent;
  } cases[] = {
      {"ASCII letters in any case, and round again", "TAR\t\t\t\t\r", "tarou: "},
      {"in the middle of a line: a blank after it", "hi han\tthere\r", "hi hanako there"},
      {"a Japanese name by its first character", "ア\t\r", "\x83\x41\x83\x8a\x83\x58: "},
      {"the own nickname, last", "a\t\t\r", "alice: "},
      {"the old name of a rename is not offered", "b\t\r", "b"},
      {"no match: nothing changes", "zz\t\r", "zz"},
      {"a key between Tabs starts a new cycle", "t\tx\t\r", "tax"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.type(c.typed), "SAY\n" + c.sent + "\n\n") << c.name;
  // After /NAME the own nickname is the new one.
  EXPECT_EQ(s.type("/name alicia\r"), "NAME\nalicia\n\n");
  EXPECT_EQ(s.type("ali\t\r"), "SAY\nalicia: \n\n");
}

TEST(CompletionKeys, WithoutTheSettingTabDoesNothing) {
  client_session s;
  ASSERT_TRUE(s.connect());
  show_the_room(s);
  EXPECT_EQ(s.type("ta\t\t\r"), "SAY\nta\n\n");
}

}  // namespace
