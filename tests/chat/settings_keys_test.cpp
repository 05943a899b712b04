// The conversation's part in the editing settings, over a loopback peer: the nicknames that
// received frames show are noted for completion (only with `complete`), the own nickname is
// offered last, and the lines of a paste the user said to send go out as chat lines while
// the line being typed stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "chat/commands.h"
#include "chat/frame.h"
#include "chat/messages.h"
#include "console/input.h"
#include "console/names.h"
#include "pc/bios.h"
#include "pc/keyboard.h"
#include "settings/settings.h"
#include "tests/chat/chat_fixture.h"

namespace {

class SettingsKeys : public open_conversation {
 protected:
  void SetUp() override {
    open_conversation::SetUp();
    receive_reset();
    keyboard_reset();
    names_forget();
    std::strcpy(nickname, "nick");
  }
  void TearDown() override {
    names_forget();
    settings_use(settings_values{});
    open_conversation::TearDown();
  }
  // The console opened again with `values` in force.
  void use(const settings_values& values) {
    settings_use(values);
    ASSERT_EQ(screen_open(), 0);
  }

  // Sends `frames` from the peer and shows each as the chat loop does.
  void receive(const std::string& frames, int count) {
    ASSERT_TRUE(peer.send(frames));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int shown = 0; shown < count && std::chrono::steady_clock::now() < deadline;) {
      frame_view frame{};
      if (!receive_step(&frame)) {
        connection_idle();
        continue;
      }
      show_server_message(frame, nickname);
      drop_frame();
      ++shown;
    }
  }

  // Types `pieces` (each as the terminal sends it, a few keys at a time) and runs the key
  // step while keys wait or the editor has work; returns what went to the server.
  std::string type(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
      for (size_t at = 0; at < piece.size();) {
        size_t n = piece[0] == '\x1b' ? piece.size() : std::min<size_t>(16, piece.size() - at);
        keyboard_feed_bytes(piece.data() + at, n);
        at += n;
        pc_key key;
        for (int i = 0; i < 1000 && (bios_key_peek(&key) || input_busy()); ++i) key_step(line_buffer, nickname);
      }
    }
    send_frame("MARK", "end");
    std::string sent = peer.read_until("MARK\nend\n\n", 5000);
    EXPECT_TRUE(sent.ends_with("MARK\nend\n\n")) << sent;
    return sent.substr(0, sent.size() - std::strlen("MARK\nend\n\n"));
  }

  std::vector<std::string> offered() const {
    const char* names[NAMES_MAX + 1];
    const int n = names_in_order(names);
    return std::vector<std::string>(names, names + n);
  }

  char line_buffer[LINE_BUFFER_SIZE] = {};
  char nickname[NICKNAME_SIZE] = {};
};

// Every member of a WHO list, who logs on, the new name of a NAME, the speaker of a SAY;
// nothing of the other frames, nothing at all without the setting.
TEST_F(SettingsKeys, FramesNoteTheNicknamesTheyShow) {
  const std::string frames =
      "WHO\nwho1\nwho2\n\n"
      "LOGON\nlogon1\n\n"
      "NAME\nold1\nnew1\n\n"
      "SAY\nspeaker1\nhello who3\n\n"
      "LOGOFF\nlogoff1\n\n"
      "CALL\ncaller1\ntext\n\n"
      "PULL\nchannel1\n\n"
      "OK\nok1\n\n"
      "ERROR\nerror1\n\n"
      "BEGIN\nbegin1\nbegin2\n\n"
      "say\nlower1\nx\n\n"
      "SAY\n\n"
      "NAME\nonly_old\n\n";
  receive(frames, 13);
  EXPECT_EQ(offered(), std::vector<std::string>{});

  settings_values complete;
  complete.complete = true;
  use(complete);
  receive(frames, 13);
  EXPECT_EQ(offered(), (std::vector<std::string>{"speaker1", "new1", "logon1", "who2", "who1"}));
}

// A SAY's sender is noted whatever its length and whatever follows it: no text, a short
// one, a long one; a name of 255 bytes is kept, one of 256 and one that ends on a lone lead
// byte are not.
TEST_F(SettingsKeys, SaySendersOfEveryLengthAreNoted) {
  settings_values complete;
  complete.complete = true;
  use(complete);
  const std::string longest(255, 'n'), too_long(256, 'o');
  const std::string frames = "SAY\na\n\n"
                             "SAY\nsixteen_bytes_16\n\n"
                             "SAY\n" + longest + "\n" + std::string(200, 't') + "\n\n"
                             "SAY\n" + too_long + "\nx\n\n"
                             "SAY\nhalf\x93\nx\n\n"
                             "SAY\nseventeen_bytes17\nhi\n\n";
  receive(frames, 6);
  EXPECT_EQ(offered(), (std::vector<std::string>{"seventeen_bytes17", longest, "sixteen_bytes_16", "a"}));
}

// The own nickname is offered last, the new one after /NAME; Tab completes on the wire too.
TEST_F(SettingsKeys, TheOwnNicknameIsOfferedLast) {
  settings_values complete;
  complete.complete = true;
  use(complete);
  receive("SAY\nnico\nhi\n\n", 1);
  EXPECT_EQ(type({"n\t\t\t\r"}), "SAY\nnick: \n\n");
  EXPECT_EQ(type({"/name nicola\r"}), "NAME\nnicola\n\n");
  EXPECT_EQ(type({"hi n\t\t\t\r"}), "SAY\nhi nicola \n\n");
}

// A paste the user said to send: each line a SAY frame, one that begins with "/" too, in
// order, with the frames the server sends meanwhile still handled; then the line being
// typed is on the input row again and goes out as typed.
TEST_F(SettingsKeys, PastedLinesGoOutAsChatLines) {
  settings_values guard;
  guard.paste = PASTE_ASK;
  use(guard);
  const std::string sent = type({"draft", "\x1b[200~", "one\r/quit\r\r/name x\rlast", "\x1b[201~", "y"});
  EXPECT_EQ(sent, std::string("SAY\none\n\nSAY\n/quit\n\nSAY\n\n\nSAY\n/name x\n\nSAY\nlast\n\n"));
  EXPECT_STREQ(nickname, "nick");
  EXPECT_EQ(type({"!\r"}), "SAY\ndraft!\n\n");
}

// The same paste while there is no connection (waiting to connect again): each line is
// shown as not sent, one that begins with "/" too, and none is run as a command (a pasted
// /quit does not leave); the line being typed stays.
TEST_F(SettingsKeys, PastedLinesWithoutAConnectionAreShownNotSentAndNeverRun) {
  settings_values guard;
  guard.paste = PASTE_ASK;
  use(guard);
  const int16_t from = history_head();
  bool left = false;
  for (const std::string piece : {"draft", "\x1b[200~", "one\r/quit\r/name x\rlast", "\x1b[201~", "y"}) {
    keyboard_feed_bytes(piece.data(), piece.size());
    pc_key key;
    for (int i = 0; i < 1000 && (bios_key_peek(&key) || input_busy()); ++i)
      left = key_step_unconnected(line_buffer, nickname) || left;
  }
  EXPECT_FALSE(left);
  const std::string not_sent = "*** not sent (not connected): ";
  EXPECT_EQ(history_lines_since(from),
            (std::vector<std::string>{not_sent + "one", not_sent + "/quit", not_sent + "/name x", not_sent + "last"}));
  EXPECT_STREQ(nickname, "nick");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(input_bytes()), static_cast<size_t>(input_length())), "draft");
  send_frame("MARK", "end");
  EXPECT_EQ(peer.read_until("MARK\nend\n\n", 5000), "MARK\nend\n\n");
}

}  // namespace
