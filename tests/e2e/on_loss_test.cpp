// on_loss = hold through the real binary on a real terminal: after a loss the console stays
// with its history and input row, the last row says why and "press any key", the scroll
// keys still move the history, and the first other key ends the run with the texts and the
// status it has without the setting; no hold after the user's /QUIT or the server's END; a
// break ends a held screen at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

const std::string console_texts = e2e::banner + "waiting...\rconnect   \n\x1b[2J" + "disconnect...\n";
constexpr int INPUT_ROW = 23;
constexpr int STATUS_ROW = 24;  // the last row of the 25-row terminal

// Waits until the last row shows `text`.
bool last_row_shows(client_session& s, const std::string& text) {
  return s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(STATUS_ROW)) == text; }, 20000);
}

// Connects with the settings `settings`, shows a text and leaves a line half typed.
void connect_and_type_half_a_line(client_session& s, const std::string& settings) {
  s.use_settings(settings);
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.show("SAY\nbob\nbefore the loss\n\n", "[bob] before the loss"));
  ASSERT_TRUE(s.screen.send("half"));
  ASSERT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(INPUT_ROW)) == "half"; },
                                10000));
}

// Each way the server goes away: the held screen says why, as standard error says it after.
TEST(OnLoss, HoldShowsWhyUntilAKeyThenEndsAsWithoutTheSetting) {
  struct way {
    const char* name;
    std::string config;  // WATTCP.CFG
    std::string nickname;
    void (*loss)(client_session& s);
    std::string why;  // the last row, before " -- press any key"
    bool history_as_before;  // false where the loss itself adds texts
  };
  const way ways[] = {
      {"close", "SOCKDELAY = 5\n", "alice", [](client_session& s) { s.server.close(); },
       "the server closed the connection", true},
      {"reset", "SOCKDELAY = 5\n", "alice", [](client_session& s) { s.server.reset(); },
       "the server reset the connection", true},
      {"the server's last error", "SOCKDELAY = 5\n", "alice",
       [](client_session& s) { ASSERT_TRUE(s.server.send_and_close("ERROR\nthe room is full\n\n")); },
       "the server closed the connection: the room is full", false},
      // The server never reads; each BEGIN it sends is answered with a 264-byte WHOALL: a send
      // waits a whole socket delay and gives the connection up.
      {"stopped reading", "SOCKDELAY = 1\n", std::string(255, 'n'),
       [](client_session& s) {
         std::string begins;
         for (int i = 0; i < 40000; ++i) begins += "BEGIN\n\n";
         ASSERT_TRUE(s.server.send(begins));
       },
       "the server stopped reading; the connection was given up", false},
  };
  for (const way& w : ways) {
    SCOPED_TRACE(w.name);
    client_session s;
    s.dir.write("WATTCP.CFG", w.config);
    s.nickname = w.nickname;
    connect_and_type_half_a_line(s, "on_loss = hold\n");
    const std::vector<std::string> before = s.history(22);
    w.loss(s);
    ASSERT_TRUE(last_row_shows(s, w.why + " -- press any key"));
    if (w.history_as_before) {
      EXPECT_EQ(s.history(22), before);
    }
    EXPECT_EQ(e2e::rtrim(s.screen.row_text(INPUT_ROW)), "half");
    EXPECT_EQ(s.screen.wait_exit(300), -1);  // held: it waits for the key
    ASSERT_TRUE(s.screen.send("x"));
    EXPECT_EQ(s.screen.wait_exit(20000), 0);
    EXPECT_EQ(s.out(), console_texts);
    EXPECT_EQ(s.err(), "varnel: " + w.why + "\n");
    EXPECT_TRUE(s.terminal_given_back());
  }
}

// A paste asked about when the connection is lost is dropped: the input row shows the line
// typed again, and the key that ends the held screen is no answer ("y" sent nothing and the
// question stayed beside the hold).
TEST(OnLoss, APasteAskedAboutGivesWayToTheHold) {
  client_session s;
  connect_and_type_half_a_line(s, "on_loss = hold\npaste = ask\n");
  ASSERT_TRUE(s.screen.send("\x1b[200~l1\rl2\rl3\rl4\rl5\x1b[201~"));
  ASSERT_TRUE(s.screen.wait_for(
      [](const pty_screen& p) { return e2e::rtrim(p.row_text(INPUT_ROW)) == "paste 5 lines? (y/n)"; }, 10000));
  s.server.close();
  ASSERT_TRUE(last_row_shows(s, "the server closed the connection -- press any key"));
  EXPECT_TRUE(s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(INPUT_ROW)) == "half"; },
                                10000))
      << s.screen.row_text(INPUT_ROW);
  ASSERT_TRUE(s.screen.send("y"));
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  EXPECT_EQ(s.out(), console_texts);
  EXPECT_EQ(s.err(), "varnel: the server closed the connection\n");
  EXPECT_TRUE(s.terminal_given_back());
}

// The held history can still be read: Up, Down, PgUp and PgDn move it as ever and the hold
// goes on; another key ends it.
TEST(OnLoss, TheScrollKeysMoveTheHeldHistory) {
  client_session s;
  s.use_settings("on_loss = hold\n");
  ASSERT_TRUE(s.connect());
  std::string frames;
  for (int i = 0; i < 30; ++i) frames += "SAY\nm\ntext " + std::to_string(i) + "\n\n";
  ASSERT_TRUE(s.show(frames, "[m] text 29"));
  s.server.close();
  ASSERT_TRUE(last_row_shows(s, "the server closed the connection -- press any key"));
  EXPECT_EQ(s.history(1), std::vector<std::string>{"[m] text 8"});
  struct scroll {
    const char* key;
    std::string first_row;  // the history's first row after it
  };
  const scroll scrolls[] = {
      {"\x1b[5~", "[m] text 0"}, {"\x1b[B", "[m] text 1"}, {"\x1b[6~", "[m] text 8"}, {"\x1b[A", "[m] text 7"}};
  for (const scroll& k : scrolls) {
    SCOPED_TRACE(k.first_row);
    ASSERT_TRUE(s.screen.send(k.key));
    EXPECT_TRUE(s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(1)) == k.first_row; },
                                  10000));
    EXPECT_EQ(e2e::rtrim(s.screen.row_text(STATUS_ROW)), "the server closed the connection -- press any key");
  }
  EXPECT_EQ(s.screen.wait_exit(300), -1);
  ASSERT_TRUE(s.screen.send("\r"));
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  EXPECT_EQ(s.out(), console_texts);
  EXPECT_EQ(s.err(), "varnel: the server closed the connection\n");
}

// After the user's /QUIT the server's close is the end asked for, and the server's END is
// the end it always was: neither holds the screen nor tries to connect again.
TEST(OnLoss, NoHoldAfterTheUsersQuitOrTheServersEnd) {
  struct way {
    const char* name;
    void (*end)(client_session& s);
    std::string err;
  };
  const way ways[] = {
      {"/QUIT, then the server's close",
       [](client_session& s) {
         EXPECT_EQ(s.type("/quit\r"), "END\nalice\n\n");
         s.server.close();
       },
       "varnel: the server closed the connection\n"},
      {"/EXIT, then a reset",
       [](client_session& s) {
         EXPECT_EQ(s.type("/exit\r"), "END\nalice\n\n");
         s.server.reset();
       },
       "varnel: the server reset the connection\n"},
      {"the server's END",
       [](client_session& s) {
         ASSERT_TRUE(s.server.send("END\n\n"));
         EXPECT_TRUE(s.server.expect_closed(10000));
         s.server.close();
       },
       ""},
  };
  for (const std::string settings : {"on_loss = hold\n", "on_loss = hold\nreconnect = 3\n"}) {
    for (const way& w : ways) {
      SCOPED_TRACE(settings + w.name);
      client_session s;
      connect_and_type_half_a_line(s, settings);
      ASSERT_TRUE(s.screen.send("\x7f\x7f\x7f\x7f"));  // the half line taken back
      w.end(s);
      EXPECT_EQ(s.screen.wait_exit(20000), 0);  // no key needed
      EXPECT_EQ(s.screen.raw_output().find("press any key"), std::string::npos);
      EXPECT_EQ(s.screen.raw_output().find("reconnecting"), std::string::npos);
      EXPECT_EQ(s.out(), console_texts);
      EXPECT_EQ(s.err(), w.err);
      EXPECT_TRUE(s.terminal_given_back());
    }
  }
}

// Ctrl-C, SIGTERM and SIGHUP end a held screen at once, as they end every state.
TEST(OnLoss, ABreakEndsAHeldScreenAtOnce) {
  struct way {
    const char* name;
    int signal;  // 0: Ctrl-C typed
  };
  for (const way& w : {way{"Ctrl-C", 0}, way{"SIGTERM", SIGTERM}, way{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(w.name);
    client_session s;
    connect_and_type_half_a_line(s, "on_loss = hold\n");
    s.server.close();
    ASSERT_TRUE(last_row_shows(s, "the server closed the connection -- press any key"));
    const size_t from = s.screen.raw_output().size();
    if (w.signal == 0)
      ASSERT_TRUE(s.screen.send("\x03"));
    else
      ASSERT_EQ(kill(s.screen.pid(), w.signal), 0);
    EXPECT_EQ(s.screen.wait_exit(5000), 0);
    if (w.signal != SIGHUP) {
      EXPECT_NE(s.screen.raw_output().find("Terminating program", from), std::string::npos);
    }
    EXPECT_EQ(s.out(), e2e::banner + "waiting...\rconnect   \n");
    EXPECT_EQ(s.err(), "");
    EXPECT_TRUE(s.terminal_given_back());
  }
}

}  // namespace
