// reconnect = N through the real binary on a real terminal: after a loss, the tries to
// connect again as texts in the history, each pause longer than the one before, the keys
// working meanwhile (lines that cannot go out said, /QUIT leaving, Ctrl-C ending at once),
// the conversation going on with its history and half-typed line after a try that
// connects, and the end as without the setting when none does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

const std::string console_texts = e2e::banner + "waiting...\rconnect   \n\x1b[2J" + "disconnect...\n";
const std::string refused = "*** reconnect failed: connection refused (is a server running there?)";
constexpr int INPUT_ROW = 23;
constexpr int STATUS_ROW = 24;

bool row_shows(client_session& s, int row, const std::string& text) {
  return s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(row)) == text; }, 20000);
}

// The server stops taking connections and closes the one it has: every try is refused.
void refuse_and_close(client_session& s) {
  s.server.stop_listening();
  s.server.close();
}

// A try that connects: the nickname in force announced again, the server's BEGIN answered,
// the history and the half-typed line as they were; lines typed while there was no
// connection are said in the history and never sent.
TEST(Reconnect, ConnectsAgainKeepingTheHistoryAndTheHalfTypedLine) {
  client_session s;
  s.use_settings("reconnect = 5\n");
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.show("SAY\nbob\nbefore the loss\n\n", "[bob] before the loss"));
  EXPECT_EQ(s.type("/name carol\r"), "NAME\ncarol\n\n");
  refuse_and_close(s);
  ASSERT_TRUE(s.screen.wait_for_text("*** reconnecting (2/5) in 2 s", 20000));
  ASSERT_TRUE(s.screen.send("lost words\r"));
  ASSERT_TRUE(s.screen.wait_for_text("*** not sent (not connected): lost words", 10000));
  ASSERT_TRUE(s.screen.send("half"));
  ASSERT_TRUE(row_shows(s, INPUT_ROW, "half"));
  ASSERT_TRUE(s.server.listen_again());
  ASSERT_TRUE(s.server.accept(20000));
  EXPECT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\ncarol\n\n");
  ASSERT_TRUE(s.show("BEGIN\nwelcome back\n\n", "*** Connect welcome back"));
  EXPECT_EQ(s.server.read_until("\n\n", 10000), "WHOALL\ncarol\n\n");
  const std::vector<std::string> rows = s.history(5);
  EXPECT_EQ(rows, (std::vector<std::string>{"[bob] before the loss", "*** the server closed the connection",
                                            "*** reconnecting (1/5) in 1 s", refused,
                                            "*** reconnecting (2/5) in 2 s"}));
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(INPUT_ROW)), "half");
  EXPECT_EQ(s.type(" done\r"), "SAY\nhalf done\n\n");
  ASSERT_TRUE(s.server.send("END\n\n"));
  EXPECT_TRUE(s.server.expect_closed(10000));
  s.server.close();
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  EXPECT_EQ(s.out(), console_texts);
  EXPECT_EQ(s.err(), "");
  EXPECT_TRUE(s.terminal_given_back());
}

// Every try refused: the pauses double (each try comes no sooner than 1, 1 + 2, 1 + 2 + 4
// seconds after the loss), each try's texts are in the history in order, and Ctrl-C in the
// longest pause ends the program at once.
TEST(Reconnect, EachPauseIsLongerAndCtrlCEndsOneAtOnce) {
  client_session s;
  s.use_settings("reconnect = 4\n");
  ASSERT_TRUE(s.connect());
  const int64_t lost_at = clock_ms();
  refuse_and_close(s);
  struct pause {
    std::string text;    // shown once the try before it failed
    int64_t earliest_ms;  // after the loss
  };
  const pause pauses[] = {{"*** reconnecting (2/4) in 2 s", 1000},
                          {"*** reconnecting (3/4) in 4 s", 3000},
                          {"*** reconnecting (4/4) in 8 s", 7000}};
  for (const pause& p : pauses) {
    SCOPED_TRACE(p.text);
    ASSERT_TRUE(s.screen.wait_for_text(p.text, 20000));
    EXPECT_GE(clock_ms() - lost_at, p.earliest_ms);
  }
  EXPECT_EQ(s.history(8), (std::vector<std::string>{"*** the server closed the connection",
                                                    "*** reconnecting (1/4) in 1 s", refused,
                                                    "*** reconnecting (2/4) in 2 s", refused,
                                                    "*** reconnecting (3/4) in 4 s", refused,
                                                    "*** reconnecting (4/4) in 8 s"}));
  const size_t from = s.screen.raw_output().size();
  ASSERT_TRUE(s.screen.send("\x03"));
  EXPECT_EQ(s.screen.wait_exit(5000), 0);  // well before the 8 s pause is over
  EXPECT_NE(s.screen.raw_output().find("Terminating program", from), std::string::npos);
  EXPECT_EQ(s.out(), e2e::banner + "waiting...\rconnect   \n");
  EXPECT_TRUE(s.terminal_given_back());
}

// When every try failed, on_loss decides: the held screen says why the connection was
// lost; a key ends the run as without the settings, and the log's last line says why.
TEST(Reconnect, WhenEveryTryFailedTheScreenIsHeld) {
  client_session s;
  s.use_settings("reconnect = 1\non_loss = hold\n");
  const std::string log = s.dir.file("chat.log");
  ASSERT_TRUE(s.start({"127.0.0.1", std::to_string(s.server.port()), s.nickname}, {"VARNEL_LOG=" + log}));
  ASSERT_TRUE(s.server.accept(10000));
  ASSERT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\nalice\n\n");
  ASSERT_TRUE(s.screen.wait_for_text(e2e::title_text, 10000));
  s.server.stop_listening();
  ASSERT_TRUE(s.server.send_and_close("ERROR\nthe room is full\n\n"));
  ASSERT_TRUE(row_shows(s, STATUS_ROW, "the server closed the connection: the room is full -- press any key"));
  EXPECT_EQ(s.history(4), (std::vector<std::string>{"*** ERROR:the room is full",
                                                    "*** the server closed the connection: the room is full",
                                                    "*** reconnecting (1/1) in 1 s", refused}));
  EXPECT_EQ(s.screen.wait_exit(300), -1);
  ASSERT_TRUE(s.screen.send("q"));
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  EXPECT_EQ(s.out(), console_texts);
  EXPECT_EQ(s.err(), "varnel: the server closed the connection: the room is full\n");
  const std::string written = s.dir.read("chat.log");
  EXPECT_NE(written.find(refused + "\n"), std::string::npos) << written;
  EXPECT_TRUE(written.ends_with("--- log closed: the server closed the connection: the room is full\n")) << written;
  EXPECT_TRUE(s.terminal_given_back());
}

// /QUIT (or /END, /EXIT) while waiting to connect again leaves as the loss would have ended
// the run without the setting.
TEST(Reconnect, QuitWhileWaitingLeaves) {
  client_session s;
  s.use_settings("reconnect = 5\n");
  ASSERT_TRUE(s.connect());
  refuse_and_close(s);
  ASSERT_TRUE(s.screen.wait_for_text("*** reconnecting (1/5) in 1 s", 20000));
  ASSERT_TRUE(s.screen.send("/quit\r"));
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  EXPECT_EQ(s.out(), console_texts);
  EXPECT_EQ(s.err(), "varnel: the server closed the connection\n");
  EXPECT_TRUE(s.terminal_given_back());
}

// recall across a reconnect: the lines sent before the loss come back with Ctrl-P and go
// out on the new connection as they went on the old one.
TEST(Reconnect, LinesSentBeforeTheLossAreRecalledAfterIt) {
  client_session s;
  s.use_settings("reconnect = 5\nrecall = 10\n");
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.type("日本\r"), "SAY\n\x93\xfa\x96\x7b\n\n");
  EXPECT_EQ(s.type("/who\r"), "WHOALL\nalice\n\n");
  refuse_and_close(s);
  ASSERT_TRUE(s.screen.wait_for_text("*** reconnecting (1/5) in 1 s", 20000));
  ASSERT_TRUE(s.server.listen_again());
  ASSERT_TRUE(s.server.accept(20000));
  EXPECT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\nalice\n\n");
  ASSERT_TRUE(s.show("BEGIN\nwelcome back\n\n", "*** Connect welcome back"));
  EXPECT_EQ(s.server.read_until("\n\n", 10000), "WHOALL\nalice\n\n");
  const std::string ctrl_p = "\x10";
  EXPECT_EQ(s.type(ctrl_p + "\r"), "WHOALL\nalice\n\n");
  EXPECT_EQ(s.type(ctrl_p + ctrl_p + "\r"), "SAY\n\x93\xfa\x96\x7b\n\n");  // the repeat was not kept
  ASSERT_TRUE(s.server.send("END\n\n"));
  EXPECT_TRUE(s.server.expect_closed(10000));
  s.server.close();
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  EXPECT_TRUE(s.terminal_given_back());
}

// Pastes while a pause waits: a short one is typed and a long one answered y is sent, each
// within the pause, whole and in order: its lines are said not sent and none of them goes
// out on the connection made afterwards (a line a pause was what came of them, the rest
// sent once connected).
TEST(Reconnect, APasteWhileWaitingIsTakenWholeWithinThePause) {
  client_session s;
  s.use_settings("reconnect = 5\npaste = ask\n");
  ASSERT_TRUE(s.connect());
  refuse_and_close(s);
  ASSERT_TRUE(s.screen.wait_for_text("*** reconnecting (3/5) in 4 s", 20000));
  const std::string begin = "\x1b[200~", end = "\x1b[201~";
  ASSERT_TRUE(s.screen.send(begin + "ab\rcd" + end));
  ASSERT_TRUE(row_shows(s, INPUT_ROW, "cd"));
  ASSERT_TRUE(s.screen.send(begin + "l1\rl2\rl3\rl4\rl5" + end));
  ASSERT_TRUE(row_shows(s, INPUT_ROW, "paste 5 lines? (y/n)"));
  ASSERT_TRUE(s.screen.send("y"));
  const std::string not_sent = "*** not sent (not connected): ";
  // The last line said is on the screen before the rows are read (they may come in frames).
  ASSERT_TRUE(row_shows(s, 12, not_sent + "l5"));
  ASSERT_TRUE(row_shows(s, INPUT_ROW, "cd"));
  EXPECT_EQ(s.history(12), (std::vector<std::string>{"*** the server closed the connection",
                                                     "*** reconnecting (1/5) in 1 s", refused,
                                                     "*** reconnecting (2/5) in 2 s", refused,
                                                     "*** reconnecting (3/5) in 4 s", not_sent + "ab",
                                                     not_sent + "l1", not_sent + "l2", not_sent + "l3",
                                                     not_sent + "l4", not_sent + "l5"}));
  ASSERT_TRUE(s.server.listen_again());
  ASSERT_TRUE(s.server.accept(20000));
  EXPECT_EQ(s.server.read_until("\n\n", 10000), "BEGIN\nalice\n\n");
  ASSERT_TRUE(s.show("BEGIN\nwelcome back\n\n", "*** Connect welcome back"));
  EXPECT_EQ(s.server.read_until("\n\n", 10000), "WHOALL\nalice\n\n");
  EXPECT_EQ(s.type("\r"), "SAY\ncd\n\n");
}

}  // namespace
