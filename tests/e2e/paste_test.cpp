// Pastes through the real varnel binary on a real terminal. A paste of 4 MB: without a Ctrl-C
// every line reaches the server, in order; a Ctrl-C typed right after it ends the program at
// once, not after the client has worked through what the terminal still holds. The paste
// guard (`paste = ask`): the terminal marks pastes, a long one is asked about on the input
// row, a short one is typed, one too large is dropped; markers typed by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "tests/e2e/client_session.h"
#include "tests/support/terminal_given_back.h"

namespace {

using e2e::client_session;

constexpr size_t PASTE_BYTES = 4u << 20;
constexpr size_t BLOCK = 64u << 10;  // typed at a time, between looks at the client's outputs

// The pasted text (UTF-8 lines of numbers, hiragana and ASCII, each ended by CR) and what
// the server must receive for it (one SAY frame a line, in code page 932).
struct paste {
  std::string typed;
  std::string frames;
  size_t lines = 0;
};

paste make_paste() {
  paste p;
  std::string hiragana_utf8, hiragana_cp932;
  for (int i = 0; i < 40; ++i) {
    hiragana_utf8 += "\xE3\x81\x82";  // あ
    hiragana_cp932 += "\x82\xA0";
  }
  while (p.typed.size() < PASTE_BYTES) {
    char number[16];
    std::snprintf(number, sizeof number, "%08zu ", p.lines++);
    p.typed += number + hiragana_utf8 + "abcdefghij\r";
    p.frames += "SAY\n" + (number + hiragana_cp932) + "abcdefghij\n\n";
  }
  return p;
}

// The read calls the process has made so far (/proc/PID/io), -1 when unreadable.
long long read_calls(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/io";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  long long calls = -1;
  char line[128];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "syscr: %lld", &calls) == 1) break;
  std::fclose(f);
  return calls;
}

// Types the paste block by block, taking what the client draws and what it sends as it
// goes, so that neither of its outputs fills up. False when a block was not taken in time.
bool type_paste(client_session& s, const std::string& typed, std::string* received) {
  for (size_t at = 0; at < typed.size(); at += BLOCK) {
    if (!s.screen.send(std::string_view(typed).substr(at, BLOCK))) return false;
    s.screen.pump(0);
    *received += s.server.read_available(0);
  }
  return true;
}

// Every line arrives, in order, and the terminal is read in blocks: a read call per byte
// is what made a large paste and a Ctrl-C behind it take tens of seconds.
TEST(Paste, EveryLineOfALargePasteReachesTheServerInOrder) {
  client_session s;
  ASSERT_TRUE(s.connect());
  const paste p = make_paste();
  std::string received;
  const long long reads_before = read_calls(s.screen.pid());
  ASSERT_GE(reads_before, 0);
  ASSERT_TRUE(type_paste(s, p.typed, &received));
  const int64_t end = clock_ms() + 120000;
  while (received.size() < p.frames.size() && clock_ms() < end) {
    s.screen.pump(0);
    received += s.server.read_available(100);
  }
  ASSERT_EQ(received.size(), p.frames.size()) << p.lines << " lines typed";
  EXPECT_TRUE(received == p.frames) << "a line lost, changed or out of order";
  const long long reads = read_calls(s.screen.pid()) - reads_before;
  std::printf("%zu bytes pasted in %lld read calls\n", p.typed.size(), reads);
  EXPECT_LT(reads, static_cast<long long>(p.typed.size() / 256));
}

TEST(Paste, CtrlCRightAfterALargePasteEndsTheProgramAtOnce) {
  client_session s;
  ASSERT_TRUE(s.connect());
  const paste p = make_paste();
  std::string received;
  ASSERT_TRUE(type_paste(s, p.typed, &received));
  const size_t from = s.screen.raw_output().size();
  const int64_t typed_at = clock_ms();
  ASSERT_TRUE(s.screen.send("\x03"));
  ASSERT_EQ(s.screen.wait_exit(10000), 0);
  const int64_t took = clock_ms() - typed_at;
  RecordProperty("ctrl_c_ms", static_cast<int>(took));
  std::printf("Ctrl-C after a %zu-byte paste ended the program in %lld ms\n", p.typed.size(),
              static_cast<long long>(took));
  EXPECT_LT(took, 1000);  // loose: a busy machine; the figure itself is printed above
  EXPECT_NE(s.screen.raw_output().find("Terminating program", from), std::string::npos);
  EXPECT_TRUE(s.terminal_given_back());
}

// ---- The paste guard ----

constexpr int INPUT_ROW = 23;
constexpr int WAIT_MS = 10000;
const std::string BEGIN = "\x1b[200~", END = "\x1b[201~";
const std::string PASTE_ON = "\x1b[?2004h";

bool input_row_shows(client_session& s, const std::string& text) {
  return s.screen.wait_for([&](const pty_screen& p) { return e2e::rtrim(p.row_text(INPUT_ROW)) == text; }, WAIT_MS);
}

// Without the setting the terminal is not asked to mark pastes, and markers that come all
// the same are keys without a meaning: the lines go out as typed.
TEST(Paste, WithoutTheGuardNothingIsAskedOfTheTerminal) {
  client_session s;
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.type(BEGIN + "a\rb\rc\rd" + END + "\r"), "SAY\na\n\n");
  for (const char* line : {"b", "c", "d"}) EXPECT_EQ(s.server.read_until("\n\n", WAIT_MS), std::string("SAY\n") + line + "\n\n");
  EXPECT_EQ(s.screen.raw_output().find(PASTE_ON), std::string::npos);
}

// Five lines of Japanese: asked on the input row in place of the line being typed; y sends
// each as a chat line in code page 932 (one beginning with "/" too), n sends nothing; the
// line being typed comes back, and the terminal's paste mode is off again at the end.
TEST(Paste, ALongPasteIsAskedAboutFirst) {
  client_session s;
  s.use_settings("paste = ask\n");
  termios saved;
  ASSERT_TRUE(s.screen.slave_termios(&saved));
  ASSERT_TRUE(s.connect());
  EXPECT_NE(s.screen.raw_output().find(PASTE_ON), std::string::npos);
  const std::string pasted = "日本語の一行目\r二行目 ｱｲｳ\r/who\r\r最後の行\n";
  const std::string frames = "SAY\n\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x88\xea\x8d\x73\x96\xda\n\n"
                             "SAY\n\x93\xf1\x8d\x73\x96\xda \xb1\xb2\xb3\n\n"
                             "SAY\n/who\n\n"
                             "SAY\n\n\n"
                             "SAY\n\x8d\xc5\x8c\xe3\x82\xcc\x8d\x73\n\n";
  ASSERT_TRUE(s.screen.send("下書き"));
  ASSERT_TRUE(input_row_shows(s, "下書き"));
  for (const std::string answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    ASSERT_TRUE(s.screen.send(BEGIN + pasted + END));
    EXPECT_TRUE(input_row_shows(s, "paste 5 lines? (y/n)")) << s.screen.row_text(INPUT_ROW);
    EXPECT_TRUE(s.screen.wait_for([](const pty_screen& p) { return p.cursor_col() == 20; }, WAIT_MS));
    ASSERT_TRUE(s.screen.send(answer));
    EXPECT_TRUE(input_row_shows(s, "下書き"));
    if (answer == "y") {
      std::string received;
      const int64_t end = clock_ms() + WAIT_MS;
      while (received.size() < frames.size() && clock_ms() < end) received += s.server.read_available(100);
      EXPECT_EQ(received, frames);
    }
  }
  // n sent nothing: the next frame is the line being typed.
  EXPECT_EQ(s.type("\r"), "SAY\n\x89\xba\x8f\x91\x82\xab\n\n");
  ASSERT_TRUE(s.server.send("END\n\n"));
  EXPECT_TRUE(s.server.expect_closed(WAIT_MS));
  s.server.close();
  EXPECT_EQ(s.screen.wait_exit(WAIT_MS), 0);
  EXPECT_EQ(terminal_not_given_back(s.screen, saved), "");
}

// Three lines or fewer go in as typed (a command is a command); a paste that ends inside a
// character drops that character; a paste's Tab or Ctrl key is no editing key.
TEST(Paste, AShortPasteIsTyped) {
  client_session s;
  s.use_settings("paste = ask\ncomplete = on\nediting = on\n");
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.show("WHO\ntaro\n\n", "taro"));
  EXPECT_EQ(s.type(BEGIN + "/who\rta\t\x01x\xe3\x81" + END), "WHOALL\nalice\n\n");
  EXPECT_TRUE(input_row_shows(s, "tax"));
  EXPECT_EQ(s.type("!\r"), "SAY\ntax!\n\n");
}

// Markers typed by hand: an end marker alone is no key; a begin marker alone does not
// swallow what follows for good: once the paste has been quiet for a while it ends (here
// the server's frames make the passes that notice it).
TEST(Paste, MarkersTypedByHand) {
  client_session s;
  s.use_settings("paste = ask\n");
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.type(END + "x\r"), "SAY\nx\n\n");
  ASSERT_TRUE(s.screen.send(BEGIN + "abc"));
  const int64_t end = clock_ms() + WAIT_MS;
  bool typed = false;
  while (!typed && clock_ms() < end) {
    ASSERT_TRUE(s.server.send("OK\nping\n\n"));
    typed = s.screen.wait_for([](const pty_screen& p) { return e2e::rtrim(p.row_text(INPUT_ROW)) == "abc"; }, 200);
  }
  EXPECT_TRUE(typed) << s.screen.row_text(INPUT_ROW);
  EXPECT_EQ(s.type("\r"), "SAY\nabc\n\n");
}

// A paste whose end marker never comes ends by itself once it has been quiet a while, with
// no key and no frame to wake the client: a short one shows typed, a long one asks, and the
// key after the question answers it (the key that woke the client was taken as the answer
// to a question never shown).
TEST(Paste, APasteWithoutItsEndEndsByItself) {
  struct unended {
    std::string pasted, shown, sent;
  };
  const unended cases[] = {
      {"abc", "abc", "SAY\nabc\n\n"},
      {"a\rb\rc\rd\re", "paste 5 lines? (y/n)", "SAY\na\n\nSAY\nb\n\nSAY\nc\n\nSAY\nd\n\nSAY\ne\n\n"},
  };
  for (const unended& c : cases) {
    SCOPED_TRACE(c.shown);
    client_session s;
    s.use_settings("paste = ask\n");
    ASSERT_TRUE(s.connect());
    ASSERT_TRUE(s.screen.send(BEGIN + c.pasted));
    EXPECT_TRUE(input_row_shows(s, c.shown)) << s.screen.row_text(INPUT_ROW);
    ASSERT_TRUE(s.screen.send(c.shown == "abc" ? "\r" : "y"));
    std::string received;
    const int64_t end = clock_ms() + WAIT_MS;
    while (received.size() < c.sent.size() && clock_ms() < end) received += s.server.read_available(100);
    EXPECT_EQ(received, c.sent);
  }
}

// A bracketed paste of 4 MB: too large to keep, so dropped whole and said so; nothing goes
// out; the next key acts. A Ctrl-C right after one ends the program at once.
TEST(Paste, ABracketedPasteOfFourMegabytes) {
  const paste p = make_paste();
  {
    client_session s;
    s.use_settings("paste = ask\n");
    ASSERT_TRUE(s.connect());
    std::string received;
    ASSERT_TRUE(type_paste(s, BEGIN + p.typed + END, &received));
    const std::string notice = "paste of " + std::to_string(p.lines) + " lines too large: dropped";
    EXPECT_TRUE(s.screen.wait_for([&](const pty_screen& q) { return e2e::rtrim(q.row_text(INPUT_ROW)) == notice; },
                                  120000))
        << s.screen.row_text(INPUT_ROW);
    EXPECT_EQ(s.type("x\r"), "SAY\nx\n\n");
    EXPECT_EQ(received, "");
  }
  client_session s;
  s.use_settings("paste = ask\n");
  termios saved;
  ASSERT_TRUE(s.screen.slave_termios(&saved));
  ASSERT_TRUE(s.connect());
  std::string received;
  ASSERT_TRUE(type_paste(s, BEGIN + p.typed + END, &received));
  const int64_t typed_at = clock_ms();
  ASSERT_TRUE(s.screen.send("\x03"));
  ASSERT_EQ(s.screen.wait_exit(10000), 0);
  const int64_t took = clock_ms() - typed_at;
  std::printf("Ctrl-C after a %zu-byte bracketed paste ended the program in %lld ms\n", p.typed.size(),
              static_cast<long long>(took));
  EXPECT_LT(took, 1000);  // loose: a busy machine; the figure itself is printed above
  EXPECT_EQ(terminal_not_given_back(s.screen, saved), "");
  EXPECT_EQ(received, "");
}

}  // namespace
