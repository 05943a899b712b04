// Whole conversations: run_chat against a scripted loopback peer with the in-memory display,
// from the announcement to the server's END or its close, and the ways it cannot begin.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat/chat_loop.h"
#include "pc/bios.h"
#include "tests/support/memory_display.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "settings/settings.h"
#include "tests/chat/chat_fixture.h"

namespace {

const std::string console_texts = "waiting...\rconnect   \n\x1b[2Jdisconnect...\n";

// run_chat on a thread of its own while the test plays the server; the streams are
// captured for the whole run. Should the script fail, a reset ends the conversation.
class conversation {
 public:
  conversation(LoopbackServer& peer, std::string nickname, uint16_t port = 0)
      : peer_(peer), nickname_(std::move(nickname)) {
    streams_ = std::make_unique<captured_streams>();
    uint16_t to = port != 0 ? port : peer.port();
    ended_ = returned_.get_future();
    thread_ = std::thread([this, to] {
      result_ = run_chat(LOOPBACK_ADDRESS, to, nickname_.c_str());
      returned_.set_value();
    });
  }
  ~conversation() { finish(); }
  // Waits for run_chat to return; then result(), out() and err() are known.
  void finish() {
    if (!thread_.joinable()) return;
    if (peer_.connected()) {
      // A script that left the client running: give it the close it waits for.
      if (!peer_.expect_closed(10000)) peer_.reset();
      else peer_.close();
    }
    thread_.join();
    streams_->stop();
  }
  // True when run_chat returns within `timeout_ms` by itself, the peer left alone.
  bool ends_within(int timeout_ms) {
    return ended_.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready;
  }
  int16_t result() const { return result_; }
  const std::string& out() const { return streams_->out(); }
  const std::string& err() const { return streams_->err(); }

 private:
  LoopbackServer& peer_;
  std::string nickname_;
  std::unique_ptr<captured_streams> streams_;
  std::thread thread_;
  std::promise<void> returned_;
  std::future<void> ended_;
  int16_t result_ = -2;
};

class ChatLoop : public testing::Test {
 protected:
  void SetUp() override {
    memory_display_use(80, 25, true);
    keyboard_reset();
  }
  // History rows 1 to 22 of the screen left behind, trailing empty rows left off.
  static std::vector<std::string> history_rows() {
    std::vector<std::string> rows;
    for (int16_t r = 1; r <= 22; ++r) rows.push_back(screen_row_text(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  ScratchConfig config{"SOCKDELAY = 5\n"};
};

TEST_F(ChatLoop, ConversationUntilTheServersEnd) {
  const std::string typed = "/name x\r";
  keyboard_feed_bytes(typed.data(), typed.size());
  LoopbackServer peer;
  conversation chat(peer, "nick");
  ASSERT_TRUE(peer.accept(5000));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nnick\n\n");
  EXPECT_EQ(peer.read_until("\n\n", 5000), "NAME\nx\n\n");
  EXPECT_TRUE(peer.send("BEGIN\nhello\n\n"));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "WHOALL\nx\n\n");
  EXPECT_TRUE(peer.send("SAY\na\nhi\n\nEND\n\n"));
  EXPECT_TRUE(peer.expect_closed(5000));
  peer.close();
  chat.finish();
  EXPECT_EQ(chat.result(), 0);
  EXPECT_EQ(chat.out(), console_texts);
  EXPECT_EQ(chat.err(), "");
  EXPECT_EQ(history_rows(), (std::vector<std::string>{"*** Connect hello", "[a] hi", "*** Disconnect"}));
}

// The server ends the conversation without END: no history line of the client's own, the
// console closed, the connection closed, and one line on standard error saying why, with
// the text of the server's last ERROR frame.
TEST_F(ChatLoop, ServerGoesAwayAndTheClientSaysWhy) {
  struct way {
    const char* name;
    void (*script)(LoopbackServer& peer);
    std::vector<std::string> shown;
    std::string err;
  };
  const way ways[] = {
      {"close", [](LoopbackServer& peer) { peer.close(); }, {}, "varnel: the server closed the connection\n"},
      {"reset", [](LoopbackServer& peer) { peer.reset(); }, {}, "varnel: the server reset the connection\n"},
      {"room full",
       [](LoopbackServer& peer) { ASSERT_TRUE(peer.send_and_close("ERROR\nthe room is full\n\n")); },
       {"*** ERROR:the room is full"},
       "varnel: the server closed the connection: the room is full\n"},
      {"the last error counts",
       [](LoopbackServer& peer) { ASSERT_TRUE(peer.send_and_close("ERROR\nfirst\n\nOK\nfine\n\nERROR\nsecond\n\n")); },
       {"*** ERROR:first", "*** fine", "*** ERROR:second"},
       "varnel: the server closed the connection: second\n"},
      {"an error without text",
       [](LoopbackServer& peer) { ASSERT_TRUE(peer.send_and_close("ERROR\nfirst\n\nERROR\n\n")); },
       {"*** ERROR:first", "*** ERROR:(null)"},
       "varnel: the server closed the connection\n"},
      {"error, then a reset",
       [](LoopbackServer& peer) {
         ASSERT_TRUE(peer.send("ERROR\nbusy\n\nBEGIN\n\n"));
         EXPECT_EQ(peer.read_until("\n\n", 5000), "WHOALL\nnick\n\n");  // both frames handled
         peer.reset();
       },
       {"*** ERROR:busy", "*** Connect (null)"},
       "varnel: the server reset the connection: busy\n"},
      // The server's END says it all: nothing more is written.
      {"error, then END",
       [](LoopbackServer& peer) { ASSERT_TRUE(peer.send_and_close("ERROR\nbye\n\nEND\n\n")); },
       {"*** ERROR:bye", "*** Disconnect"},
       ""},
  };
  for (const way& w : ways) {
    SCOPED_TRACE(w.name);
    memory_display_use(80, 25, true);
    LoopbackServer peer;
    conversation chat(peer, "nick");
    ASSERT_TRUE(peer.accept(5000));
    EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nnick\n\n");
    w.script(peer);
    chat.finish();
    EXPECT_EQ(chat.result(), 0);
    EXPECT_EQ(chat.out(), console_texts);
    EXPECT_EQ(chat.err(), w.err);
    EXPECT_EQ(history_rows(), w.shown);
  }
}

// A server that stops reading: the send that waits on it gives the connection up after the
// socket delay, and the client says so.
TEST_F(ChatLoop, ServerThatStopsReadingIsGivenUpAndTheClientSaysSo) {
  config.reload("SOCKDELAY = 1\n");
  LoopbackServer peer(4096);
  const std::string nickname(255, 'n');
  conversation chat(peer, nickname);
  ASSERT_TRUE(peer.accept(5000));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\n" + nickname + "\n\n");
  // Each BEGIN is answered with a WHOALL of 264 bytes: far more than the socket buffers
  // hold (megabytes on loopback) when nobody reads them.
  std::string begins;
  for (int i = 0; i < 40000; ++i) begins += "BEGIN\n\n";
  ASSERT_TRUE(peer.send(begins));
  EXPECT_TRUE(chat.ends_within(20000));  // the peer reads nothing meanwhile
  chat.finish();
  EXPECT_EQ(chat.result(), 0);
  EXPECT_EQ(chat.out(), console_texts);
  EXPECT_EQ(chat.err(), "varnel: the server stopped reading; the connection was given up\n");
}

// The server's last frames and its close arrive together: every frame is handled before
// the conversation ends, and an END among them ends it as END does.
TEST_F(ChatLoop, FramesThatCameWithTheServersCloseAreAllHandled) {
  struct row {
    const char* name;
    std::string last_write;
    std::vector<std::string> shown;
  };
  const row rows[] = {
      {"three frames", "SAY\na\none\n\nSAY\nb\ntwo\n\nSAY\nc\nthree\n\n", {"[a] one", "[b] two", "[c] three"}},
      {"end among them", "SAY\na\none\n\nEND\n\nSAY\nb\nnever\n\n", {"[a] one", "*** Disconnect"}},
      {"a frame left unfinished", "SAY\na\none\n\nSAY\nb\nhalf", {"[a] one"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    memory_display_use(80, 25, true);
    LoopbackServer peer;
    conversation chat(peer, "nick");
    ASSERT_TRUE(peer.accept(5000));
    EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nnick\n\n");
    ASSERT_TRUE(peer.send_and_close(r.last_write));
    chat.finish();
    EXPECT_EQ(chat.result(), 0);
    EXPECT_EQ(chat.out(), console_texts);
    EXPECT_EQ(history_rows(), r.shown);
  }
}

TEST_F(ChatLoop, FloodOfFramesThenEnd) {
  LoopbackServer peer;
  conversation chat(peer, "nick");
  ASSERT_TRUE(peer.accept(5000));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nnick\n\n");
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += "SAY\nm\n" + std::to_string(i) + "\n\n";
  EXPECT_TRUE(peer.send(flood + "END\n\n"));
  EXPECT_TRUE(peer.expect_closed(10000));
  peer.close();
  chat.finish();
  EXPECT_EQ(chat.result(), 0);
  std::vector<std::string> rows = history_rows();
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[20], "[m] 2999");
  EXPECT_EQ(rows[21], "*** Disconnect");
}

TEST_F(ChatLoop, NicknameIsCutToItsBuffer) {
  struct row {
    std::string given;
    std::string announced;
  };
  std::string pairs;
  for (int i = 0; i < 127; ++i) pairs += "\x93\xE4";
  const std::vector<row> rows = {
      {std::string(1000, 'n'), std::string(255, 'n')},
      // The cut never separates a double-byte character's two bytes.
      {"ab" + pairs, "ab" + pairs.substr(0, 252)},
      {"a" + pairs, "a" + pairs},
      {"%n%s", "%n%s"},
      {"", ""},
  };
  for (const row& r : rows) {
    LoopbackServer peer;
    conversation chat(peer, r.given);
    ASSERT_TRUE(peer.accept(5000));
    const std::string begin = "BEGIN\n" + r.announced + "\n\n";
    EXPECT_EQ(peer.read_exact(begin.size(), 5000), begin);
    peer.close();
    chat.finish();
    EXPECT_EQ(chat.result(), 0);
  }
}

TEST_F(ChatLoop, NoConsoleMeansNoConversation) {
  LoopbackServer peer;
  dos_far_fail_next(1);
  conversation chat(peer, "nick");
  ASSERT_TRUE(peer.accept(5000));
  EXPECT_TRUE(peer.expect_closed(5000));
  EXPECT_EQ(peer.read_available(0), "");  // no BEGIN went out
  peer.close();
  chat.finish();
  EXPECT_EQ(chat.result(), -1);
  EXPECT_EQ(chat.err(), "machine initial error\n");
  EXPECT_EQ(chat.out(), console_texts);
}

TEST_F(ChatLoop, NoConnectionLeavesTheConsoleAlone) {
  LoopbackClosedPort refusing;
  LoopbackServer unused;
  memory_display_clear();
  conversation chat(unused, "nick", refusing.port());
  chat.finish();
  EXPECT_EQ(chat.result(), -1);
  EXPECT_EQ(chat.out(), "waiting...\r");
  EXPECT_EQ(chat.err(), "ERROR: Remote reset connection\nvarnel: cannot connect to 127.0.0.1 port " +
                            std::to_string(refusing.port()) + ": connection refused (is a server running there?)\n");
  const memory_record* records;
  EXPECT_EQ(memory_display_records(&records), 0);
}

// With reconnect set, the conversations that survive a loss. The settings are put back after.
class Reconnecting : public ChatLoop {
 protected:
  void use(int16_t reconnect) {
    settings_values v;
    v.reconnect = reconnect;
    settings_use(v);
  }
  void TearDown() override { settings_use(settings_values{}); }
};

// The server goes away: the loss and the try are texts in the history, the next try
// announces the nickname in force (after /NAME), the old connection's unfinished frame is
// forgotten, the server's BEGIN is answered as ever; nothing is written on the standard
// streams until the console closes, and the end is as END makes it.
TEST_F(Reconnecting, AfterALossItConnectsAgainAndAnnouncesTheCurrentNickname) {
  use(2);
  const std::string typed = "/name bob\r";
  keyboard_feed_bytes(typed.data(), typed.size());
  LoopbackServer peer;
  conversation chat(peer, "nick");
  ASSERT_TRUE(peer.accept(5000));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nnick\n\n");
  EXPECT_EQ(peer.read_until("\n\n", 5000), "NAME\nbob\n\n");
  ASSERT_TRUE(peer.send_and_close("SAY\nx\nhalf a fr"));
  ASSERT_TRUE(peer.accept(10000));  // the first try, a second later
  EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nbob\n\n");
  EXPECT_TRUE(peer.send("BEGIN\nagain\n\n"));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "WHOALL\nbob\n\n");
  EXPECT_TRUE(peer.send("SAY\nb\nnew words\n\nEND\n\n"));
  EXPECT_TRUE(peer.expect_closed(5000));
  peer.close();
  chat.finish();
  EXPECT_EQ(chat.result(), 0);
  EXPECT_EQ(chat.out(), console_texts);
  EXPECT_EQ(chat.err(), "");
  EXPECT_EQ(history_rows(), (std::vector<std::string>{"*** the server closed the connection",
                                                      "*** reconnecting (1/2) in 1 s", "*** Connect again",
                                                      "[b] new words", "*** Disconnect"}));
}

// A connection lost before the server's welcome (its BEGIN) counts on from the try that
// made it: a server that drops every newcomer is not tried for ever. A welcome gives a
// later loss every try again.
TEST_F(Reconnecting, ALossBeforeTheServersWelcomeUsesUpTheTries) {
  use(2);
  LoopbackServer peer;
  conversation chat(peer, "nick");
  ASSERT_TRUE(peer.accept(5000));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nnick\n\n");
  peer.close();
  ASSERT_TRUE(peer.accept(10000));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nnick\n\n");
  ASSERT_TRUE(peer.send_and_close("ERROR\nthe room is full\n\n"));
  ASSERT_TRUE(peer.accept(10000));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nnick\n\n");
  EXPECT_TRUE(peer.send("BEGIN\nwelcome\n\n"));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "WHOALL\nnick\n\n");
  peer.reset();
  ASSERT_TRUE(peer.accept(10000));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nnick\n\n");
  EXPECT_TRUE(peer.send("END\n\n"));
  EXPECT_TRUE(peer.expect_closed(5000));
  peer.close();
  chat.finish();
  EXPECT_EQ(chat.result(), 0);
  EXPECT_EQ(chat.out(), console_texts);
  EXPECT_EQ(chat.err(), "");
  EXPECT_EQ(history_rows(),
            (std::vector<std::string>{"*** the server closed the connection", "*** reconnecting (1/2) in 1 s",
                                      "*** ERROR:the room is full",
                                      "*** the server closed the connection: the room is full",
                                      "*** reconnecting (2/2) in 2 s", "*** Connect welcome",
                                      "*** the server reset the connection", "*** reconnecting (1/2) in 1 s",
                                      "*** Disconnect"}));
}

// Every try refused: each says why in the history, and then the loss ends the conversation
// with the texts and the line it always had.
TEST_F(Reconnecting, WhenEveryTryFailsTheLossEndsItAsBefore) {
  use(1);
  LoopbackServer peer;
  conversation chat(peer, "nick");
  ASSERT_TRUE(peer.accept(5000));
  EXPECT_EQ(peer.read_until("\n\n", 5000), "BEGIN\nnick\n\n");
  peer.stop_listening();
  ASSERT_TRUE(peer.send_and_close("ERROR\nbye\n\n"));
  EXPECT_TRUE(chat.ends_within(20000));
  chat.finish();
  EXPECT_EQ(chat.result(), 0);
  EXPECT_EQ(chat.out(), console_texts);
  EXPECT_EQ(chat.err(), "varnel: the server closed the connection: bye\n");
  EXPECT_EQ(history_rows(), (std::vector<std::string>{
                                "*** ERROR:bye", "*** the server closed the connection: bye",
                                "*** reconnecting (1/1) in 1 s",
                                "*** reconnect failed: connection refused (is a server running there?)"}));
}

}  // namespace
