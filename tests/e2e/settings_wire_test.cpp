// The settings change what the user sees, never what goes on the wire: one conversation,
// typed and received the same way, gives the server the same bytes, and the standard streams
// and the exit status the same texts, with the example settings file as without one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

constexpr int WAIT_MS = 10000;

// What one run of the conversation left: every byte the server received, the streams and
// the exit status.
struct run_result {
  std::string wire;
  std::string out, err;
  int status = -1;
};

std::string example_settings() {
  std::ifstream in(std::string(VARNEL_SOURCE_DIR) + "/doc/varnel.conf.example");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keys of the design's own (text, Enter, Backspace, Delete, the arrows, PgUp and PgDn) and
// frames of every kind the client shows; each typed line is waited for at the server.
run_result converse(const std::string* settings) {
  run_result r;
  client_session s;
  if (settings != nullptr) s.use_settings(*settings);
  std::string begin;
  if (!s.connect(&begin)) {
    ADD_FAILURE() << "no console";
    return r;
  }
  r.wire = begin;
  auto expect_shown = [&](const std::string& frame, const std::string& shown) {
    EXPECT_TRUE(s.show(frame, shown)) << shown << "\n" << s.screen.screen_text();
  };
  auto type = [&](const std::string& keys) { r.wire += s.type(keys); };

  // The server's BEGIN is answered with WHOALL.
  EXPECT_TRUE(s.server.send("BEGIN\nwelcome\n\xe3\x81\x82 notice\n\n"));
  r.wire += s.server.read_until("\n\n", WAIT_MS);
  expect_shown("WHO\nalice\nbob\n\x93\xfa\x96\x7b\n\n", "日本");
  expect_shown("SAY\nbob\nhello alice, \x93\xfa\x96\x7b\n\n", "hello alice");
  expect_shown("CALL\nbob\n\x93\x64\x95\xf1 text\n\n", "電報 text");
  expect_shown("PULL\nlobby\n\n", "lobby");
  expect_shown("LOGON\ncarol\n\n", "carol");
  expect_shown("NAME\ncarol\ndave\n\n", "dave");

  type("hello\r");
  type("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\x7f!\r");     // 日本語, Backspace, !
  type("abc\x1b[D\x1b[D\x1b[3~\x1b[C x\r");                // Left, Left, Delete, Right
  EXPECT_TRUE(s.screen.send("\x1b[A\x1b[5~\x1b[6~\x1b[B"));  // Up, PgUp, PgDn, Down
  type("after scrolling\r");
  type("/who\r");
  type("/name \xe5\xa4\xaa\xe9\x83\x8e\r");                // /name 太郎
  type("/memo \xe3\x83\xa1\xe3\x83\xa2\r");                // /memo メモ
  type("/quit\r");
  EXPECT_TRUE(s.server.send("END\n\n"));
  EXPECT_TRUE(s.server.expect_closed(WAIT_MS));
  r.wire += s.server.read_available(0);
  s.server.close();
  r.status = s.screen.wait_exit(20000);
  r.out = s.out();
  r.err = s.err();
  return r;
}

TEST(SettingsWire, TheExampleSettingsSendTheSameBytesAndSayTheSameTexts) {
  const run_result plain = converse(nullptr);
  const std::string settings = example_settings();
  ASSERT_FALSE(settings.empty());
  const run_result with = converse(&settings);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(with.status, plain.status);
  EXPECT_EQ(with.wire, plain.wire);
  EXPECT_EQ(with.out, plain.out);
  EXPECT_EQ(with.err, plain.err);
  // The conversation really went out: each typed line and command as its frame.
  EXPECT_NE(plain.wire.find("SAY\nhello\n\n"), std::string::npos) << plain.wire;
  EXPECT_NE(plain.wire.find("SAY\n\x93\xfa\x96\x7b!\n\n"), std::string::npos) << plain.wire;
  EXPECT_NE(plain.wire.find("SAY\nac x\n\n"), std::string::npos) << plain.wire;
  EXPECT_NE(plain.wire.find("NAME\n\x91\xbe\x98\x59\n\n"), std::string::npos) << plain.wire;
  EXPECT_NE(plain.wire.find("END\n\x91\xbe\x98\x59\n\n"), std::string::npos) << plain.wire;
}

}  // namespace
