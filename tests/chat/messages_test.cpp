// Received frames, from a loopback peer through the receive step, into the history ring:
// every server message byte for byte, absent lines, unknown words, hostile text, and the
// frames the client sends in answer.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "chat/frame.h"
#include "chat/messages.h"
#include "console/screen.h"
#include "pc/bios.h"
#include "tests/chat/chat_fixture.h"

namespace {

class ServerMessages : public open_conversation {
 protected:
  void SetUp() override {
    open_conversation::SetUp();
    receive_reset();
  }

  // Runs receive steps until one yields a frame (bounded); false when none came.
  bool next_frame(frame_view* frame) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (receive_step(frame)) return true;
      connection_idle();
    }
    return false;
  }

  // Shows the next frame; returns what the loop must do then (false: no frame came).
  std::optional<message_action> show_next() {
    frame_view frame{};
    if (!next_frame(&frame)) return std::nullopt;
    message_action action = show_server_message(frame);
    drop_frame();
    return action;
  }

};

TEST_F(ServerMessages, EveryMessageInTheHistory) {
  struct row {
    std::string frame;
    std::vector<std::string> texts;  // UTF-8, emitted as code page 932
    message_action action;  // what the loop must do then
  };
  const std::string kilobyte(1000, 'k');
  const std::vector<row> rows = {
      {"OK\nfine\n\n", {"*** fine"}, MESSAGE_NOTHING},
      {"OK\n\n", {"*** (null)"}, MESSAGE_NOTHING},
      {"OK\n1\n2\n\n", {"*** 1"}, MESSAGE_NOTHING},
      {"ERROR\nno such member\n\n", {"*** ERROR:no such member"}, MESSAGE_NOTHING},
      {"ERROR\n\n", {"*** ERROR:(null)"}, MESSAGE_NOTHING},
      {"WHO\nalice\nbob\ncarol\ndave\n\n", {"*** メンバー一覧", "alice", "bob", "carol", "dave"}, MESSAGE_NOTHING},
      {"WHO\n\n", {"*** メンバー一覧"}, MESSAGE_NOTHING},
      {"SAY\nalice\nhello all\n\n", {"[alice] hello all"}, MESSAGE_NOTHING},
      {"SAY\nalice\n\n", {"[alice] (null)"}, MESSAGE_NOTHING},
      {"SAY\n\n", {"[(null)] (null)"}, MESSAGE_NOTHING},
      {"SAY\nme\n" + kilobyte + "\n\n", {"[me] " + kilobyte}, MESSAGE_NOTHING},
      {"SAY\n%s%n%x\n%9999999d%s\n\n", {"[%s%n%x] %9999999d%s"}, MESSAGE_NOTHING},
      {"CALL\nbob\nsee you at six\n\n", {"*** bob さんから電報が届きました", "see you at six"}, MESSAGE_NOTHING},
      {"CALL\nbob\n\n", {"*** bob さんから電報が届きました"}, MESSAGE_NOTHING},
      {"LOGON\ncarol\n\n", {"*** carol さんが logon しました"}, MESSAGE_NOTHING},
      {"LOGOFF\ncarol\n\n", {"*** carol さんが logoff しました"}, MESSAGE_NOTHING},
      {"NAME\ncarol\nキャロル\n\n", {"*** carol さんが名前を キャロル に変更しました"}, MESSAGE_NOTHING},
      {"NAME\ncarol\n\n", {"*** carol さんが名前を (null) に変更しました"}, MESSAGE_NOTHING},
      {"PULL\nlobby\n\n", {"*** チャンネル lobby へ呼ばれています"}, MESSAGE_NOTHING},
      {"PULL\n\n", {"*** チャンネル (null) へ呼ばれています"}, MESSAGE_NOTHING},
      {"XYZ\n1\n2\n3\n4\n5\n\n", {"Unkown XYZ", "1", "2", "3"}, MESSAGE_NOTHING},
      {"XYZ\n\n", {"Unkown XYZ"}, MESSAGE_NOTHING},
      {"XYZ\n1\n\n", {"Unkown XYZ", "1"}, MESSAGE_NOTHING},
      {"\n\n", {"Unkown "}, MESSAGE_NOTHING},
      {"ok\nfine\n\n", {"Unkown ok", "fine"}, MESSAGE_NOTHING},
      {"Say\na\nb\n\n", {"Unkown Say", "a", "b"}, MESSAGE_NOTHING},
      {"%n%s\n%x\n\n", {"Unkown %n%s", "%x"}, MESSAGE_NOTHING},
      {"OK\r\nx\n\n", {"Unkown OK\r", "x"}, MESSAGE_NOTHING},
      {"OK\n\x1b]0;title\x07\x1b[2J\n\n", {"*** \x1b]0;title\x07\x1b[2J"}, MESSAGE_NOTHING},
      {"END\n\n", {"*** Disconnect"}, MESSAGE_END},
      {"END\nbye\n\n", {"*** Disconnect"}, MESSAGE_END},
  };
  for (const row& r : rows) {
    std::vector<std::string> texts;
    for (const std::string& t : r.texts) texts.push_back(cp932(t));
    int16_t from = history_head();
    ASSERT_TRUE(peer.send(cp932(r.frame)));
    EXPECT_EQ(show_next(), r.action) << r.frame;
    EXPECT_EQ(history_lines_since(from), history_pieces(texts, 80)) << r.frame;
  }
}

TEST_F(ServerMessages, InvalidCodePage932IsStoredAsItCame) {
  const std::string line = "\x82\x81\x7F\x81\xFD\x83\xD9\xF0\x40\x80\xA0\xFD\xFE\xFF\x95\x5C";
  int16_t from = history_head();
  ASSERT_TRUE(peer.send("SAY\n\x82\n" + line + "\n\n"));
  EXPECT_EQ(show_next(), MESSAGE_NOTHING);
  // The nickname's lone lead byte would take the "]" as its trail: it is stored as the byte
  // that pairs with nothing and shows as the same substitute.
  EXPECT_EQ(history_lines_since(from), std::vector<std::string>{"[\xFD] " + line});
}

// The server's BEGIN asks the loop for a WHOALL; the message table itself sends nothing.
TEST_F(ServerMessages, BeginAsksForWhoall) {
  int16_t from = history_head();
  ASSERT_TRUE(peer.send("BEGIN\nwelcome to lobby\ntoday: quiet\n\n"));
  EXPECT_EQ(show_next(), MESSAGE_SEND_WHOALL);
  EXPECT_EQ(history_lines_since(from),
            (std::vector<std::string>{"*** Connect welcome to lobby", "today: quiet"}));

  from = history_head();
  ASSERT_TRUE(peer.send("BEGIN\n\n"));
  EXPECT_EQ(show_next(), MESSAGE_SEND_WHOALL);
  EXPECT_EQ(history_lines_since(from), std::vector<std::string>{"*** Connect (null)"});
  EXPECT_EQ(peer.read_available(0), "");
}

// The last ERROR frame's text is kept for the line that says why the conversation ended:
// cut to 255 bytes between characters, replaced by every later ERROR, by no other frame.
TEST_F(ServerMessages, LastErrorTextIsKept) {
  server_error_forget();
  std::string kanji;
  for (int i = 0; i < 300; ++i) kanji += "\x93\xE4";
  struct row {
    std::string frame;
    std::string kept;
  } rows[] = {
      {"ERROR\nthe room is full\n\n", "the room is full"},
      {"OK\nfine\n\n", "the room is full"},
      {"ERROR\nx" + kanji + "\n\n", "x" + kanji.substr(0, 254)},
      {"ERROR\n\n", ""},
  };
  for (const row& r : rows) {
    ASSERT_TRUE(peer.send(r.frame));
    EXPECT_EQ(show_next(), MESSAGE_NOTHING) << r.frame;
    EXPECT_EQ(server_error_text(), r.kept) << r.frame;
  }
}

TEST_F(ServerMessages, FramesOfOneSendAreShownOnePerStep) {
  ASSERT_TRUE(peer.send("LOGON\na\n\nLOGON\nb\n\nLOGON\nc\n\n"));
  frame_view frame{};
  ASSERT_TRUE(next_frame(&frame));
  EXPECT_STREQ(frame.lines[0], "a");
  drop_frame();
  // Nothing more arrives, yet each held frame comes in the next step.
  for (const char* member : {"b", "c"}) {
    ASSERT_EQ(connection_bytes_ready(), 0);
    ASSERT_TRUE(receive_step(&frame)) << member;
    EXPECT_STREQ(frame.lines[0], member);
    drop_frame();
  }
  EXPECT_FALSE(receive_step(&frame));
}

TEST_F(ServerMessages, DripFeedAndOverlongFrames) {
  // One byte at a time: double-byte characters and the frame end split across reads.
  const std::string say = "SAY\n" + cp932("謎") + "\n" + cp932("表示ソフト") + "\n\n";
  frame_view frame{};
  for (size_t i = 0; i + 1 < say.size(); ++i) {
    ASSERT_TRUE(peer.send(say.substr(i, 1)));
    for (int wait = 0; wait < 50 && connection_bytes_ready() == 0; ++wait) connection_idle();
    ASSERT_FALSE(receive_step(&frame)) << i;
  }
  ASSERT_TRUE(peer.send("\n"));
  ASSERT_TRUE(next_frame(&frame));
  EXPECT_EQ(std::string(frame.lines[1]), cp932("表示ソフト"));
  drop_frame();

  // Lines of 1023, 1024 and 1025 bytes and 64 KiB without an LF never show; the next
  // frame does.
  for (size_t length : {1023u, 1024u, 1025u, 65536u}) {
    int16_t from = history_head();
    ASSERT_TRUE(peer.send("SAY\nme\n" + std::string(length, 'x') + "\n\n" + "OK\nafter\n\n"));
    EXPECT_EQ(show_next(), MESSAGE_NOTHING) << length;
    EXPECT_EQ(history_lines_since(from), std::vector<std::string>{"*** after"}) << length;
  }
}

}  // namespace
