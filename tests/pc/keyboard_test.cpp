// The PC keyboard: terminal bytes (UTF-8 text, control characters, escape sequences)
// decoded into code page 932 PC keys, the queue's PC meanings and bounds, the break, the
// idle wait, and the same decoding through a real pseudo-terminal and its description.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/break.h"
#include "text/cp932.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/keymap.h"
#include "pc/terminal.h"
#include "pc/wait.h"
#include "text/utf8.h"
#include "tests/support/pty_screen.h"

namespace {

std::vector<pc_key> drain_keys() {
  std::vector<pc_key> keys;
  pc_key key = 0;
  while (bios_key_peek(&key)) keys.push_back(bios_key_read());
  return keys;
}

std::vector<pc_key> keys_of(const std::string& bytes) {
  keyboard_reset();
  keyboard_feed_bytes(bytes.data(), bytes.size());
  return drain_keys();
}

using keys = std::vector<pc_key>;

TEST(Keyboard, TextBecomesCodePage932Keys) {
  struct {
    const char* name;
    std::string bytes;
    keys expected;
  } cases[] = {
      {"ascii", "aZ ~", {'a', 'Z', ' ', '~'}},
      {"hiragana a", "\xe3\x81\x82", {0x82, 0xA0}},
      {"kanji", "\xe4\xba\x9c", {0x88, 0x9F}},
      {"trail in lead range", "\xef\xbc\x9d", {0x81, 0x81}},  // ＝
      {"half-width katakana", "\xef\xbd\xb1", {0xB1}},
      {"wave dash", "\xe3\x80\x9c", {0x81, 0x60}},
      {"fullwidth tilde", "\xef\xbd\x9e", {0x81, 0x60}},
      {"mixed", "a\xe3\x81\x82" "b", {'a', 0x82, 0xA0, 'b'}},
      {"euro dropped", "\xe2\x82\xac" "a", {'a'}},
      {"emoji dropped", "\xf0\x9f\x98\x80" "a", {'a'}},
      {"u umlaut dropped", "\xc3\xbc" "a", {'a'}},
      {"combining mark dropped", "e\xcc\x81", {'e'}},
      {"c1 control dropped", "\xc2\x85" "a", {'a'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys_of(c.bytes), c.expected);
  }
}

TEST(Keyboard, InvalidUtf8IsDroppedWhole) {
  struct {
    const char* name;
    std::string bytes;
    keys expected;
  } cases[] = {
      {"ff", "\xff" "a", {'a'}},
      {"stray continuation", "\x80\xbf" "a", {'a'}},
      {"lead then ascii", "\xc3" "a", {'a'}},
      {"overlong slash", "\xc0\xaf" "a", {'a'}},
      {"overlong three-byte", "\xe0\x80\xaf" "a", {'a'}},
      {"surrogate", "\xed\xa0\x80" "a", {'a'}},
      {"above 10ffff", "\xf4\x90\x80\x80" "a", {'a'}},
      {"f5", "\xf5\x80\x80\x80" "a", {'a'}},
      {"truncated three-byte", "\xe3\x81" "a", {'a'}},
      // The byte that shows the error starts the next character.
      {"truncated then kanji", "\xe3\x81\xe4\xba\x9c", {0x88, 0x9F}},
      {"truncated then enter", "\xe3\r", {0x1C0D}},
      {"truncated then escape key", "\xe3\x1b", {0x011B}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys_of(c.bytes), c.expected);
  }
}

TEST(Keyboard, ControlKeysAndEscapeSequences) {
  struct {
    const char* name;
    std::string bytes;
    keys expected;
  } cases[] = {
      {"enter", "\r", {0x1C0D}},
      {"ctrl-j is enter", "\n", {0x1C0D}},
      {"backspace", "\x08", {0x0E08}},
      {"delete byte is backspace", "\x7f", {0x0E08}},
      {"tab", "\t", {0x0F09}},
      {"other control", "\x01\x1f", {0x0001, 0x001F}},
      {"ctrl-@", std::string("\0a", 2), {'a'}},
      {"lone escape", "\x1b", {0x011B}},
      {"two escapes", "\x1b\x1b", {0x011B, 0x011B}},
      {"alt-x", "\x1bx", {0x011B, 'x'}},
      {"escape then kanji", "\x1b\xe4\xba\x9c", {0x011B, 0x88, 0x9F}},
      {"unknown csi", "\x1b[99~", {}},
      {"unknown csi then text", "\x1b[99~a", {'a'}},
      {"csi with modifiers", "\x1b[1;9Z" "b", {'b'}},
      {"unknown ss3", "\x1bOx" "c", {'c'}},
      {"csi cut by a control", "\x1b[1\r", {0x1C0D}},
      {"table row", "\x1b[1;5D", {0x7300}},
      {"paste marker typed by hand", "\x1b[201~x", {0xF100, 'x'}},
      {"escape before a row", "\x1b\x1b[A", {0x011B, 0x4800}},
      {"ss3 cut by a control", "\x1bO\r", {0x1C0D}},
      {"csi start left last", "\x1b[", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys_of(c.bytes), c.expected);
  }
}

// A terminal's description, as the key table reads it when the terminal is taken.
const char* test_description(const char* capability) {
  static const struct {
    const char* name;
    const char* value;
  } caps[] = {
      {"kcub1", "\x08"},                     // Left is ^H on this terminal: it beats Backspace
      {"kpp", "\x1bZ"},                      // a form no built-in row has
      {"kf1", "\x1b[1;5D"},                  // a built-in row's sequence: the description wins
      {"kcuu1", "a"},                         // text: never a row
      {"khome", "\x1b"},                     // ESC alone: the Escape key's to decide
      {"kend", "\x1b[123456789012345~"},     // longer than a row holds
      {"kdch1", "\x03"},                     // Ctrl-C: always the break
  };
  for (const auto& c : caps)
    if (std::strcmp(c.name, capability) == 0) return c.value;
  return nullptr;
}

// The terminal's description comes first in the one table; the built-in forms it does not
// name stay; what could take text, the break or the Escape key from the keyboard is left out.
TEST(Keyboard, TheTerminalsDescriptionIsPartOfTheTable) {
  keymap_load(test_description);
  struct {
    const char* name;
    std::string bytes;
    keys expected;
  } cases[] = {
      {"described left", "\x08", {0x4B00}},
      {"delete byte still backspace", "\x7f", {0x0E08}},
      {"described pgup", "\x1bZ", {0x4900}},
      {"described over built-in", "\x1b[1;5D", {0x3B00}},
      {"built-in form kept", "\x1b[A\x1b[5~", {0x4800, 0x4900}},
      {"text stays text", "a", {'a'}},
      {"escape stays escape", "\x1b", {0x011B}},
      {"too long is unknown", "\x1b[123456789012345~x", {'x'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys_of(c.bytes), c.expected);
  }
  keymap_reset();
  EXPECT_EQ(keys_of("\x08\x1bZ"), (keys{0x0E08, 0x011B, 'Z'}));
}

TEST(Keyboard, QueueHasThePcMeanings) {
  keyboard_reset();
  pc_key key = 0;
  EXPECT_FALSE(bios_key_peek(&key));
  EXPECT_EQ(bios_key_read(), 0);
  EXPECT_EQ(dos_direct_input(), 0);
  EXPECT_FALSE(dos_input_status());

  ASSERT_TRUE(keyboard_push(0x4800));
  keyboard_feed_bytes("\r", 1);
  EXPECT_TRUE(dos_input_status());
  EXPECT_TRUE(bios_key_peek(&key));
  EXPECT_EQ(key, 0x4800);
  EXPECT_TRUE(bios_key_peek(&key));  // peeking takes nothing
  EXPECT_EQ(key, 0x4800);
  EXPECT_EQ(bios_key_read(), 0x4800);
  EXPECT_EQ(dos_direct_input(), 13);  // the character code; the key is taken
  EXPECT_FALSE(dos_input_status());
}

TEST(Keyboard, QueueHoldsThirtyTwoKeysAndNoHalfCharacter) {
  keyboard_reset();
  for (int i = 0; i < 31; i++) ASSERT_TRUE(keyboard_push(static_cast<pc_key>('a' + i % 26)));
  keyboard_feed_bytes("\xe4\xba\x9c", 3);  // two keys do not fit in one slot: neither stored
  keyboard_feed_bytes("z", 1);
  EXPECT_FALSE(keyboard_push('y'));
  std::vector<pc_key> got = drain_keys();
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got.back(), 'z');
  // After the queue has wrapped, order is kept.
  EXPECT_EQ(keys_of("\xe4\xba\x9c" "q"), (keys{0x88, 0x9F, 'q'}));
  keyboard_reset();
}

// Ctrl-C is no key: it raises the break, which the status check notices and which ends
// the program with status 0 (run in a child: the break ends the process).
TEST(KeyboardDeathTest, CtrlCRaisesTheBreakAtTheStatusCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setsid();  // no terminal: the message goes to standard error
        keyboard_reset();
        keyboard_feed_bytes("a\x03", 2);
        pc_key key = 0;
        if (break_pending() == BREAK_NONE) _exit(3);
        if (!bios_key_peek(&key) || key != 'a') _exit(4);
        bios_key_read();
        if (bios_key_peek(&key)) _exit(5);  // the Ctrl-C was queued
        dos_input_status();
        _exit(6);
      },
      ::testing::ExitedWithCode(0), "Terminating program");
}

// A key classed by what the keyboard can produce: a scan code alone, a character alone,
// or one of the four control keys that carry both.
bool plausible_key(pc_key key) {
  uint8_t scan = static_cast<uint8_t>(key >> 8), ch = static_cast<uint8_t>(key);
  if (scan == 0) return ch != 0;
  if (ch == 0) return true;
  return key == 0x1C0D || key == 0x0E08 || key == 0x0F09 || key == 0x011B;
}

TEST(Keyboard, RandomBytesNeverOverflowOrSplitCharacters) {
  std::mt19937 rng(4242);
  const uint8_t interesting[] = {0x1b, '[', 'O', '~', ';', '1', 0x7f, '\r', 0x80, 0xbf, 0xc3, 0xe3, 0xe4,
                                 0xed, 0xef, 0xf0, 0xf4, 0xff, 0x00};
  keyboard_reset();
  for (int round = 0; round < 3000; round++) {
    std::string chunk;
    size_t n = rng() % 40;
    for (size_t i = 0; i < n; i++) {
      uint32_t r = rng();
      uint8_t b = r % 3 == 0 ? interesting[(r >> 8) % sizeof interesting] : static_cast<uint8_t>(r >> 16);
      if (b == 0x03) b = 'c';  // a break would end the test program
      chunk.push_back(static_cast<char>(b));
    }
    keyboard_feed_bytes(chunk.data(), chunk.size());
    ASSERT_EQ(break_pending(), BREAK_NONE);
    // Take a random part of the queue; the rest stays, so the queue runs full.
    int take = static_cast<int>(rng() % 40);
    for (int i = 0; i < take; i++) {
      pc_key key = 0;
      if (!bios_key_peek(&key)) break;
      bios_key_read();
      ASSERT_TRUE(plausible_key(key)) << std::hex << key;
      if (key < 0x100 && cp932_is_lead(static_cast<uint8_t>(key))) {
        pc_key trail = 0;
        ASSERT_TRUE(bios_key_peek(&trail)) << "lead without its trail";
        bios_key_read();
        ASSERT_NE(cp932_double(static_cast<uint8_t>(key), static_cast<uint8_t>(trail)), 0u);
        i++;
      }
    }
  }
  keyboard_reset();
}

// The decoder alone over random bytes: whatever comes out is a scalar value whose UTF-8
// form is exactly the bytes taken for it.
TEST(Utf8, RandomBytesGiveOnlyValidCharacters) {
  std::mt19937 rng(99);
  utf8_decoder d;
  for (int i = 0; i < 200000; i++) {
    uint8_t b = static_cast<uint8_t>(rng() % 4 ? 0x80 + rng() % 0x80 : rng() % 0x100);
    char32_t c = 0;
    utf8_result r = utf8_step(&d, b, &c);
    if (r == UTF8_AGAIN) {
      ASSERT_EQ(d.missing, 0);
      r = utf8_step(&d, b, &c);
      ASSERT_NE(r, UTF8_AGAIN);
    }
    if (r == UTF8_CHAR) {
      ASSERT_LE(c, 0x10FFFFu);
      ASSERT_FALSE(c >= 0xD800 && c <= 0xDFFF);
    }
  }
}

// The idle wait never sleeps with a key queued, and wakes for the other descriptor.
TEST(Keyboard, IdleWaitReturnsAtOnceWhenSomethingIsReady) {
  using clock = std::chrono::steady_clock;
  keyboard_reset();
  ASSERT_TRUE(keyboard_push('k'));
  auto start = clock::now();
  EXPECT_EQ(wait_events(nullptr, 0, 60000, WAIT_IDLE), 0);
  EXPECT_TRUE(keyboard_poll());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  keyboard_reset();
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  pollfd p{fds[0], POLLIN, 0};
  EXPECT_EQ(wait_events(&p, 1, 60000, WAIT_IDLE), 1);  // woke for the pipe; still no key
  EXPECT_TRUE(p.revents & POLLIN);
  EXPECT_FALSE(keyboard_poll());
  EXPECT_LT(clock::now() - start, std::chrono::seconds(30));
  close(fds[0]);
  close(fds[1]);
}

// ---- Through a real pseudo-terminal ----

uint8_t shadow[255 * 255 * 2];

// In the child: takes the terminal, says so, then reports every key as two bytes (low,
// high) until 'q'.
int key_reporter(int out) {
  uint8_t columns = 0, rows = 0;
  if (term_open(shadow, &columns, &rows) != 0) return 2;
  if (write(out, "R", 1) != 1) return 3;
  for (;;) {
    wait_events(nullptr, 0, -1, WAIT_IDLE);  // must wake for every input, with no bound
    while (dos_input_status()) {
      pc_key key = bios_key_read();
      unsigned char b[2] = {static_cast<unsigned char>(key), static_cast<unsigned char>(key >> 8)};
      if (write(out, b, 2) != 2) return 4;
      if (key == 'q') {
        term_close();
        return 0;
      }
    }
  }
}

// As key_reporter, but never waiting: a loop kept busy (a flood) still gets every key.
int busy_key_reporter(int out) {
  uint8_t columns = 0, rows = 0;
  if (term_open(shadow, &columns, &rows) != 0) return 2;
  if (write(out, "R", 1) != 1) return 3;
  for (;;) {
    if (!dos_input_status()) continue;
    pc_key key = bios_key_read();
    unsigned char b[2] = {static_cast<unsigned char>(key), static_cast<unsigned char>(key >> 8)};
    if (write(out, b, 2) != 2) return 4;
  }
}

// Reads keys from the child until the '.' that ends each case, within a bound.
bool read_keys(int fd, keys* out) {
  out->clear();
  unsigned char b[2];
  size_t have = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = read(fd, b + have, 2 - have);
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
    if (have < 2) continue;
    have = 0;
    pc_key key = static_cast<pc_key>(b[0] | b[1] << 8);
    if (key == '.') return true;
    out->push_back(key);
  }
}

// Starts `child` (given the write end of a pipe) on the pty and waits for the byte it
// writes once its terminal is open. Returns the read end, or -1 when it did not start.
int start_on_terminal(pty_screen& screen, int (*child)(int out)) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const bool started = screen.fork_run([&] {
    close(fds[0]);
    return child(fds[1]);
  });
  close(fds[1]);
  char ready = 0;
  pollfd p{fds[0], POLLIN, 0};
  if (!started || poll(&p, 1, 10000) <= 0 || read(fds[0], &ready, 1) != 1) {
    close(fds[0]);
    return -1;
  }
  return fds[0];
}

TEST(KeyboardTerminal, KeysTypedOnARealTerminal) {
  pty_screen screen(25, 80);
  int keys_fd = start_on_terminal(screen, key_reporter);
  ASSERT_GE(keys_fd, 0);

  struct {
    const char* name;
    std::string bytes;
    keys expected;
  } cases[] = {
      {"up, normal mode", "\x1b[A", {0x4800}},
      {"up, application mode", "\x1bOA", {0x4800}},
      {"down", "\x1b[B", {0x5000}},
      {"left right", "\x1b[D\x1b[C", {0x4B00, 0x4D00}},
      {"pgup pgdn", "\x1b[5~\x1b[6~", {0x4900, 0x5100}},
      {"delete", "\x1b[3~", {0x5300}},
      {"backspace as del", "\x7f", {0x0E08}},
      {"backspace as ^h", "\x08", {0x0E08}},
      {"enter", "\r", {0x1C0D}},
      {"ctrl-j is enter", "\n", {0x1C0D}},
      {"japanese", "\xe3\x81\x82\xe4\xba\x9c", {0x82, 0xA0, 0x88, 0x9F}},
      {"katakana", "\xef\xbd\xb1", {0xB1}},
      {"emoji dropped", "\xf0\x9f\x98\x80" "a", {'a'}},
      {"unknown sequence", "\x1b[99~", {}},
      {"escape", "\x1b", {0x011B}},
      {"alt-x", "\x1bx", {0x011B, 'x'}},
      {"tab", "\t", {0x0F09}},
      // The terminal's description (xterm's keypad forms, F-keys, keypad Enter) and the
      // forms other terminals send, as one table.
      {"keypad arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {0x4800, 0x5000, 0x4B00, 0x4D00}},
      {"editing keys", "\x1b[5~\x1b[6~\x1bOH\x1bOF\x1b[2~\x1b[3~", {0x4900, 0x5100, 0x4700, 0x4F00, 0x5200, 0x5300}},
      {"function keys", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
      {"other forms", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1b[11~\x1b[[E",
       {0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00, 0x3B00, 0x3F00}},
      {"keypad enter", "\x1bOM", {0x1C0D}},
      {"modified keys", "\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[1;3F\x1b[1;3A\x1b[1;3B",
       {0x7300, 0x7400, 0x7500, 0x9F00, 0x9800, 0xA000}},
      {"paste markers", "\x1b[200~ab\x1b[201~", {0xF000, 'a', 'b', 0xF100}},
      {"unknown shift-f1", "\x1b[1;2Pa", {'a'}},
      {"control keys", "\x01\x05\x0b\x15\x17\x19\x10\x0e", {0x01, 0x05, 0x0B, 0x15, 0x17, 0x19, 0x10, 0x0E}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(screen.send(c.bytes + "."));
    keys got;
    ASSERT_TRUE(read_keys(keys_fd, &got));
    EXPECT_EQ(got, c.expected);
  }
  ASSERT_TRUE(screen.send("q"));
  EXPECT_EQ(screen.wait_exit(10000), 0);
  close(keys_fd);
}

// An ESC that is all the terminal has is the Escape key once no rest of a sequence follows:
// the wait, which has no other bound, wakes for that decision.
TEST(KeyboardTerminal, LoneEscapeIsDecidedWithoutAnotherByte) {
  pty_screen screen(25, 80);
  int keys_fd = start_on_terminal(screen, key_reporter);
  ASSERT_GE(keys_fd, 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(screen.send("\x1b"));
    unsigned char b[2];
    size_t have = 0;
    while (have < 2) {
      pollfd p{keys_fd, POLLIN, 0};
      ASSERT_GT(poll(&p, 1, 10000), 0) << "no key for the Escape";
      ssize_t n = read(keys_fd, b + have, 2 - have);
      ASSERT_GT(n, 0);
      have += static_cast<size_t>(n);
    }
    EXPECT_EQ(static_cast<pc_key>(b[0] | b[1] << 8), 0x011B);
  }
  ASSERT_TRUE(screen.send("q"));
  EXPECT_EQ(screen.wait_exit(10000), 0);
  close(keys_fd);
}

// A loop that never waits reads the terminal only now and then, yet every key arrives, in
// order, and Ctrl-C still ends the program.
TEST(KeyboardTerminal, KeysReachALoopThatNeverWaits) {
  pty_screen screen(25, 80);
  int keys_fd = start_on_terminal(screen, busy_key_reporter);
  ASSERT_GE(keys_fd, 0);
  const std::string typed[] = {"a", "xyz", "\xe3\x81\x82\x1b[A\r"};
  const keys expected[] = {{'a'}, {'x', 'y', 'z'}, {0x82, 0xA0, 0x4800, 0x1C0D}};
  for (size_t i = 0; i < std::size(typed); ++i) {
    ASSERT_TRUE(screen.send(typed[i] + "."));
    keys got;
    ASSERT_TRUE(read_keys(keys_fd, &got));
    EXPECT_EQ(got, expected[i]);
  }
  ASSERT_TRUE(screen.send("\x03"));
  EXPECT_EQ(screen.wait_exit(10000), 0);
  EXPECT_NE(screen.raw_output().find("Terminating program"), std::string::npos);
  close(keys_fd);
}

// In the child: takes the terminal, then checks that the keys come in the pasted pattern
// "a", あ (0x82 0xA0) until 'q'; writes how many whole patterns arrived, or 0 on a fault.
int paste_checker(int out) {
  uint8_t columns = 0, rows = 0;
  if (term_open(shadow, &columns, &rows) != 0) return 2;
  if (write(out, "R", 1) != 1) return 3;
  const pc_key pattern[] = {'a', 0x82, 0xA0};
  uint32_t keys_seen = 0;
  bool good = true;
  for (;;) {
    wait_events(nullptr, 0, -1, WAIT_IDLE);
    while (dos_input_status()) {
      pc_key key = bios_key_read();
      if (key == 'q') {
        uint32_t result = good && keys_seen % 3 == 0 ? keys_seen / 3 : 0;
        if (write(out, &result, sizeof result) != sizeof result) return 4;
        term_close();
        return 0;
      }
      if (key != pattern[keys_seen % 3]) good = false;
      keys_seen++;
    }
  }
}

// A paste far larger than the key queue: nothing is lost or split, the rest waits in the
// terminal until there is room.
TEST(KeyboardTerminal, LargePasteArrivesWhole) {
  pty_screen screen(25, 80);
  int result_fd = start_on_terminal(screen, paste_checker);
  ASSERT_GE(result_fd, 0);
  constexpr uint32_t PATTERNS = 25000;  // 100 000 bytes
  std::string paste;
  for (uint32_t i = 0; i < PATTERNS; i++) paste += "a\xe3\x81\x82";
  ASSERT_TRUE(screen.send(paste + "q"));
  uint32_t result = 0;
  pollfd p{result_fd, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 30000), 0);
  ASSERT_EQ(read(result_fd, &result, sizeof result), static_cast<ssize_t>(sizeof result));
  EXPECT_EQ(result, PATTERNS);
  EXPECT_EQ(screen.wait_exit(10000), 0);
  close(result_fd);
}

// In the child: takes the terminal and, while the parent still holds `hold` open, waits as
// the stack does without taking a key, so the queue fills and the rest is held; then takes
// every key until 'q' and writes how many whole patterns "a", あ, Up, Enter, Escape came in
// order (0 on a fault).
int held_paste_checker(int out, int hold) {
  uint8_t columns = 0, rows = 0;
  if (term_open(shadow, &columns, &rows) != 0) return 2;
  if (write(out, "R", 1) != 1) return 3;
  for (;;) {
    pollfd p{hold, POLLIN, 0};
    if (wait_events(&p, 1, 10000, WAIT_STACK) < 0) return 5;
    if (p.revents) break;  // the parent let go: take the keys now
  }
  const pc_key pattern[] = {'a', 0x82, 0xA0, 0x4800, 0x1C0D, 0x011B};
  uint32_t keys_seen = 0;
  bool good = true;
  for (;;) {
    wait_events(nullptr, 0, 10000, WAIT_IDLE);
    while (dos_input_status()) {
      pc_key key = bios_key_read();
      if (key == 'q') {
        uint32_t result = good && keys_seen % 6 == 0 ? keys_seen / 6 : 0;
        if (write(out, &result, sizeof result) != sizeof result) return 4;
        term_close();
        return 0;
      }
      if (key != pattern[keys_seen % 6]) good = false;
      keys_seen++;
    }
  }
}

// Input read while the key queue is full waits behind it, in order and whole, as long as
// the holding area has room; the terminal is read on meanwhile.
TEST(KeyboardTerminal, InputBehindAFullQueueKeepsItsOrder) {
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  pty_screen screen(25, 80);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_TRUE(screen.fork_run([&] {
    close(fds[0]);
    close(hold[1]);
    return held_paste_checker(fds[1], hold[0]);
  }));
  close(fds[1]);
  close(hold[0]);
  char ready = 0;
  pollfd p{fds[0], POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 10000), 0);
  ASSERT_EQ(read(fds[0], &ready, 1), 1);
  // 400 patterns are 3600 bytes: more than the queue, less than the holding area.
  // The Escape gives the same key whether the next byte comes in the same read or not.
  constexpr uint32_t PATTERNS = 400;
  std::string paste;
  for (uint32_t i = 0; i < PATTERNS; i++) paste += "a\xe3\x81\x82\x1b[A\r\x1b";
  ASSERT_TRUE(screen.send(paste + "q"));
  close(hold[1]);
  uint32_t result = 0;
  ASSERT_GT(poll(&p, 1, 30000), 0);
  ASSERT_EQ(read(fds[0], &result, sizeof result), static_cast<ssize_t>(sizeof result));
  EXPECT_EQ(result, PATTERNS);
  EXPECT_EQ(screen.wait_exit(10000), 0);
  close(fds[0]);
}

// The terminal hangs up while the hangup signal is not seen (ignored here): the idle wait
// must not keep returning at once (a spinning chat loop); the run ends as for a hangup.
TEST(KeyboardTerminal, HangUpWithoutTheSignalEndsTheRun) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    setenv("TERM", "xterm-256color", 1);
    signal(SIGHUP, SIG_IGN);
    uint8_t columns = 0, rows = 0;
    if (term_open(shadow, &columns, &rows) != 0) _exit(2);
    if (write(fds[1], "R", 1) != 1) _exit(3);
    for (int i = 0; i < 1000000; i++) {
      wait_events(nullptr, 0, 60000, WAIT_IDLE);
      dos_input_status();  // ends the run once the hangup is noticed
    }
    _exit(4);  // kept returning at once without noticing
  }
  close(fds[1]);
  char ready = 0;
  pollfd p{fds[0], POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 10000), 0);
  ASSERT_EQ(read(fds[0], &ready, 1), 1);
  close(master);
  // The pipe reaches its end when the child is gone.
  ASSERT_GT(poll(&p, 1, 30000), 0);
  int status = 0;
  if (read(fds[0], &ready, 1) != 0) kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(fds[0]);
}

// Ctrl-C typed on the terminal is noticed at the next status check: the program ends with
// status 0 and "Terminating program" on the terminal, which is given back first.
TEST(KeyboardTerminal, CtrlCEndsTheProgram) {
  pty_screen screen(25, 80);
  int keys_fd = start_on_terminal(screen, key_reporter);
  ASSERT_GE(keys_fd, 0);
  ASSERT_TRUE(screen.send("\x03"));
  EXPECT_EQ(screen.wait_exit(10000), 0);
  EXPECT_NE(screen.raw_output().find("Terminating program"), std::string::npos);
  EXPECT_FALSE(screen.alt_screen());
  close(keys_fd);
}

}  // namespace
