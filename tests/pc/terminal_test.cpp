// The terminal backend on a real pseudo-terminal read through libvterm: what reaches the
// screen, what never does, modes taken and given back, resize, no terminal at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "pc/terminal.h"
#include "text/render.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scratch_config.h"
#include "tests/support/terminal_given_back.h"

namespace {

constexpr int WAIT_MS = 10000;

uint8_t shadow[255 * 255 * 2];  // the child's shadow buffer (each child has its own copy)
int shadow_columns = 0;

// Writes `bytes` into the child's shadow buffer from (row, col), one byte a cell.
void put(int row, int col, const std::string& bytes, uint8_t attr = 0x0F) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    size_t at = (static_cast<size_t>(row) * shadow_columns + col + i) * 2;
    shadow[at] = static_cast<uint8_t>(bytes[i]);
    shadow[at + 1] = attr;
  }
}

// What the terminal gave, one byte at a time, as the helper's callbacks look at it: every
// input is a byte as typed (the keyboard, pc/keyboard, decodes them).
enum typed_kind : uint8_t { TERM_BYTE };
struct term_input {
  typed_kind kind;
  uint8_t value;
};

// Cell index of (row, col) for term_update.
uint16_t at(int row, int col) { return static_cast<uint16_t>(row * shadow_columns + col); }

// In the child: opens the terminal, runs `draw`, then serves typed bytes until 'q' (each
// handed to `on_key` first), closes the terminal and returns 0. 2 when term_open fails. The
// frame is flushed before each wait, and a resize is acted on after it, as the program does.
int terminal_child(const std::function<void(int columns, int rows)>& draw,
                   const std::function<void(const term_input&)>& on_key = {}) {
  uint8_t columns = 0, rows = 0;
  if (term_open(shadow, &columns, &rows) != 0) return 2;
  shadow_columns = columns;
  draw(columns, rows);
  int64_t quiet_since = clock_ms();
  for (;;) {
    term_flush();
    // Short rounds: a resize signalled just before poll began is read on the next one.
    pollfd p{term_input_fd(), POLLIN, 0};
    if (poll(&p, 1, 50) == 0 && clock_ms() - quiet_since > WAIT_MS) {
      term_close();
      return 4;  // the parent never said 'q'
    }
    term_notice_signals();
    uint8_t typed = 0;
    while (term_read_bytes(&typed, 1) == 1) {
      const term_input in{TERM_BYTE, typed};
      quiet_since = clock_ms();
      if (on_key) on_key(in);
      if (in.kind == TERM_BYTE && in.value == 'q') {
        term_close();
        return 0;
      }
    }
  }
}

bool modes_restored(const pty_screen& s) {
  termios t;
  return s.slave_termios(&t) && (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

// ---- The harness itself: the screen, modes and exits tests rely on ----

TEST(PtyScreen, ShowsTextColoursTitleAndExitStatus) {
  pty_screen s(10, 40);
  ASSERT_TRUE(s.spawn({"/bin/sh", "-c",
                       "printf '\\033]0;hello\\007\\033[31mred\\033[0m \\345\\244\\226x'; exit 3"}));
  EXPECT_EQ(s.wait_exit(10000), 3);
  EXPECT_EQ(s.title(), "hello");
  EXPECT_EQ(s.row_text(0).substr(0, 8), "red \xe5\xa4\x96x");  // 外 once, over two cells
  EXPECT_EQ(s.cell(0, 0).fg.index, 1);
  EXPECT_EQ(s.cell(0, 4).width, 2);
  EXPECT_EQ(s.cell(0, 5).width, 0);
  EXPECT_EQ(s.text_at(0, 4, 3), "\xe5\xa4\x96x");
  EXPECT_EQ(s.cursor_col(), 7);
}

TEST(PtyScreen, ForkRunHasTheTerminalAndItsEnvironment) {
  pty_screen s(12, 50);
  ASSERT_TRUE(s.fork_run([] {
    const char* term = getenv("TERM");
    if (!term || std::string(term) != "xterm-256color") return 10;
    if (!isatty(0) || !isatty(1)) return 11;
    char buf[4];
    if (read(0, buf, 1) != 1 || buf[0] != 'k') return 12;  // typed keys arrive
    return 0;
  }));
  ASSERT_TRUE(s.send("k\n"));  // a line: the terminal is in canonical mode
  EXPECT_EQ(s.wait_exit(10000), 0);
}

TEST(PtyScreen, ReportsSignalsResizeAndKeepsDraining) {
  pty_screen s(25, 80);
  // Far more output than a pty holds, then a size report after SIGWINCH.
  ASSERT_TRUE(s.spawn({"/bin/sh", "-c",
                       "trap 'stty size; exit 0' WINCH; yes 0123456789 | head -c 400000; "
                       "echo ready; while :; do sleep 0.05; done"}));
  ASSERT_TRUE(s.wait_for_output("ready", 20000));
  s.resize(30, 100);
  ASSERT_TRUE(s.wait_for_output("30 100", 10000));
  EXPECT_EQ(s.wait_exit(10000), 0);
  EXPECT_EQ(s.cols(), 100);

  pty_screen k;
  ASSERT_TRUE(k.spawn({"/bin/sh", "-c", "kill -SEGV $$"}));
  EXPECT_EQ(k.wait_exit(10000), 128 + SIGSEGV);
  EXPECT_EQ(k.exit_signal(), SIGSEGV);
}

}  // namespace

namespace {

// ---- Drawing ----

TEST(Terminal, DrawsCellsAsTheirCharacters) {
  pty_screen s(25, 80);
  pty_spawn_options redirected;  // the console is on the terminal, whatever stdout is
  redirected.stdout_path = "/dev/null";
  redirected.stderr_path = "/dev/null";
  ASSERT_TRUE(s.fork_run([] {
    return terminal_child([](int columns, int rows) {
      if (columns != 80 || rows != 25) _exit(3);
      put(0, 0, "Hello");
      put(1, 0, "\xB1\xB2\xB3");              // ｱｲｳ
      put(2, 0, "\x93\xE4\x95\x5C\x83\x5C");  // 謎表ソ
      put(3, 77, "ab\x93");                    // lead byte in the last column
      put(4, 0, "\x81\x9Bx");                  // ○ drawn one column wide
      put(5, 0, "\x81\x7F\x83\xD9!");          // invalid trail, unassigned pair
      put(24, 70, "END");
      put(24, 78, "\x93\xE4");                  // the bottom-right corner
      term_update(0, static_cast<uint16_t>(columns * rows));
      term_set_cursor(23, 5);
    });
  }, redirected));
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) { return p.text_at(24, 70, 3) == "END" && p.cursor_col() == 5; },
                         WAIT_MS))
      << s.screen_text();
  EXPECT_TRUE(s.alt_screen());
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.text_at(0, 0, 6), "Hello ");
  EXPECT_EQ(s.text_at(1, 0, 4), "\uFF71\uFF72\uFF73 ");
  EXPECT_EQ(s.text_at(2, 0, 7), "\u8B0E\u8868\u30BD ");
  EXPECT_EQ(s.cell(2, 0).width, 2);
  EXPECT_EQ(s.cell(2, 1).width, 0);
  EXPECT_EQ(s.text_at(3, 77, 3), "ab\uFFFD");
  EXPECT_EQ(s.text_at(4, 0, 4), "\u25CB x ");
  EXPECT_EQ(s.text_at(5, 0, 6), "\uFFFD\u2421\uFFFD\uFF99! ");
  EXPECT_EQ(s.text_at(24, 78, 2), "\u8B0E");
  EXPECT_EQ(s.cursor_row(), 23);
  EXPECT_EQ(pty_find_stray_controls(s.raw_output()), "");

  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
  EXPECT_FALSE(s.alt_screen());
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_TRUE(modes_restored(s));
}

TEST(Terminal, ControlBytesAndEscapeSequencesAreShownNotObeyed) {
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([] {
    return terminal_child([](int, int) {
      put(0, 0, "intact row");
      put(20, 0, "bottom row");
      term_update(0, at(24, 79));
      put(2, 0, "\x1b]0;title\x07");
      put(3, 0, "\x1b[2J");
      put(4, 0, "ab\x07" "cd");
      put(5, 0, "ab\x08\x08" "cd");
      put(6, 0, "\x1b]52;c;Y2F0\x07");
      put(7, 0, "\x1bP+q\x1b\\");
      put(8, 0, "\x1b[21t\x9b" "2J\x0d\x0a\x7f");
      term_update(at(2, 0), 80 * 7);
    });
  }));
  // One frame, written top to bottom: its last row shows last.
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) {
    return p.text_at(8, 0, 4) == "\u241B[21" && p.text_at(20, 0, 10) == "bottom row";
  }, WAIT_MS)) << s.screen_text();
  EXPECT_EQ(s.text_at(2, 0, 11), "\u241B]0;title\u2407 ");
  EXPECT_EQ(s.text_at(3, 0, 5), "\u241B[2J ");
  EXPECT_EQ(s.text_at(4, 0, 6), "ab\u2407cd ");
  EXPECT_EQ(s.text_at(5, 0, 7), "ab\u2408\u2408cd ");
  EXPECT_EQ(s.text_at(6, 0, 13), "\u241B]52;c;Y2F0\u2407 ");
  EXPECT_EQ(s.text_at(7, 0, 7), "\u241BP+q\u241B\\ ");
  EXPECT_EQ(s.text_at(8, 0, 12), "\u241B[21t\uFFFD2J\u240D\u240A\u2421 ");
  // Nothing was obeyed: no title, no bell, no clipboard, the rest of the screen intact.
  EXPECT_EQ(s.title_changes(), 0);
  EXPECT_EQ(s.bells(), 0);
  EXPECT_EQ(s.text_at(0, 0, 10), "intact row");
  EXPECT_EQ(s.text_at(20, 0, 10), "bottom row");
  EXPECT_EQ(s.raw_output().find("\x1b]"), std::string::npos);
  EXPECT_EQ(s.raw_output().find('\x07'), std::string::npos);
  EXPECT_EQ(pty_find_stray_controls(s.raw_output()), "");
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
}

TEST(Terminal, AttributesShowAsThePcPalette) {
  struct colour_case {
    uint8_t attr;
    int fg, bg;  // xterm palette indexes with 16 colours; -1: the terminal's own colour
  };
  // 0x0F, the text attribute, is the terminal's own colours; every other its PC colours.
  static const colour_case cases[] = {
      {0x0F, -1, -1}, {0x9F, 15, 12}, {0x1E, 11, 4}, {0x47, 7, 1}, {0x70, 0, 7},
      {0x0A, 10, 0},  {0x06, 3, 0},   {0x2C, 9, 2},  {0x35, 5, 6}, {0xE1, 4, 11},
  };
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([] {
    return terminal_child([](int, int) {
      for (int i = 0; i < 10; ++i) put(i, 0, "Xy", cases[i].attr);
      put(12, 0, "\x93", 0x1E);
      put(12, 1, "\xE4", 0x70);  // a pair takes its lead cell's attribute
      term_update(0, at(13, 0));
    });
  }));
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) { return p.text_at(12, 0, 2) == "\u8B0E"; }, WAIT_MS));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(s.cell(i, 1).fg.is_default, cases[i].fg < 0) << "attribute " << int(cases[i].attr);
    EXPECT_EQ(s.cell(i, 1).bg.is_default, cases[i].bg < 0) << "attribute " << int(cases[i].attr);
    EXPECT_EQ(s.cell(i, 1).fg.index, cases[i].fg) << "attribute " << int(cases[i].attr);
    EXPECT_EQ(s.cell(i, 1).bg.index, cases[i].bg) << "attribute " << int(cases[i].attr);
    EXPECT_FALSE(s.cell(i, 1).bold) << "attribute " << int(cases[i].attr);
  }
  EXPECT_EQ(s.cell(12, 0).fg.index, 11);
  EXPECT_EQ(s.cell(12, 0).bg.index, 4);
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
}

TEST(Terminal, FewerColoursShowBrightnessAsBoldAndBackgroundsAsReverse) {
  struct {
    const char* term;
    uint8_t attr;
    int fg, bg;  // palette indexes; -1 for the default colour
    bool bold, reverse;
  } cases[] = {
      {"TERM=xterm", 0x9F, 7, 4, true, false},       // eight colours: no bright background
      {"TERM=xterm", 0x17, 7, 4, false, false},
      {"TERM=xterm", 0x0E, 3, 0, true, false},
      {"TERM=xterm", 0x0F, -1, -1, false, false},     // the text attribute: the terminal's own
      {"TERM=xterm-mono", 0x9F, -1, -1, true, true},  // no colour at all
      {"TERM=xterm-mono", 0x07, -1, -1, false, false},
      {"TERM=xterm-mono", 0x0F, -1, -1, false, false},
  };
  for (const auto& c : cases) {
    pty_screen s(25, 80);
    pty_spawn_options options;
    options.env = {c.term};
    uint8_t attr = c.attr;
    ASSERT_TRUE(s.fork_run(
        [attr] {
          return terminal_child([attr](int, int) {
            put(0, 0, "shown", attr);
            term_update(0, 5);
          });
        },
        options));
    ASSERT_TRUE(s.wait_for([](const pty_screen& p) { return p.text_at(0, 0, 5) == "shown"; }, WAIT_MS));
    pty_cell cell = s.cell(0, 0);
    std::string what = std::string(c.term) + " attribute " + std::to_string(c.attr);
    EXPECT_EQ(cell.fg.index, c.fg) << what;
    EXPECT_EQ(cell.bg.index, c.bg) << what;
    EXPECT_EQ(cell.fg.is_default, c.fg < 0) << what;
    EXPECT_EQ(cell.bg.is_default, c.bg < 0) << what;
    EXPECT_EQ(cell.bold, c.bold) << what;
    EXPECT_EQ(cell.reverse, c.reverse) << what;
    ASSERT_TRUE(s.send("q"));
    EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
  }
}

TEST(Terminal, UpdateWritesOnlyTheRequestedCells) {
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([] {
    return terminal_child(
        [](int, int) {
          put(0, 0, "first");
          put(10, 0, "\x93\xE4 kanji");
          term_update(0, at(25, 0));
        },
        [](const term_input& in) {
          if (in.kind != TERM_BYTE || in.value != 'u') return;
          put(0, 0, "FIRST");      // changed but not asked for: must not show
          put(10, 2, "K");
          term_update(at(10, 1), 2);  // the right half of 謎 and the K: widened to 謎
        });
  }));
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) { return p.text_at(10, 0, 8) == "\u8B0E kanji"; }, WAIT_MS));
  s.clear_raw();
  ASSERT_TRUE(s.send("u"));
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) { return p.text_at(10, 0, 4) == "\u8B0EKk"; }, WAIT_MS))
      << s.screen_text();
  EXPECT_EQ(s.text_at(0, 0, 5), "first");
  EXPECT_EQ(s.raw_output().find("FIRST"), std::string::npos);
  EXPECT_EQ(s.raw_output().find("kanji"), std::string::npos);
  EXPECT_LT(s.raw_output().size(), 64u) << s.raw_output();
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
}

// ---- Frames ----

// Written straight to the terminal by the child, so that the order of the raw output shows
// what curses had written by then: an unknown private mode, which the terminal ignores.
void mark(const char* name) {
  char text[32];
  int n = snprintf(text, sizeof text, "\x1b[?%sh", name);
  if (write(STDOUT_FILENO, text, static_cast<size_t>(n)) < 0) _exit(6);
}

// Position of `text` in the raw output, npos when absent.
size_t raw_at(const pty_screen& s, const char* text) { return s.raw_output().find(text); }

TEST(Terminal, ReadingKeysWritesNoFrame) {
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([] {
    return terminal_child(
        [](int, int) {
          put(0, 0, "ready");
          term_update(0, 5);
        },
        [](const term_input& in) {
          if (in.kind == TERM_BYTE && in.value == 'p') {
            put(2, 0, "pending");
            term_update(at(2, 0), 7);
          }
          if (in.kind == TERM_BYTE && in.value == 'k') mark("9001");  // after reading more keys
        });
  }));
  ASSERT_TRUE(s.wait_for_text("ready", WAIT_MS));
  ASSERT_TRUE(s.send("p\x1bOA\x1b[5~k"));  // keys read by curses between the change and the flush
  ASSERT_TRUE(s.wait_for_text("pending", WAIT_MS)) << s.screen_text();
  ASSERT_NE(raw_at(s, "?9001h"), std::string::npos);
  EXPECT_LT(raw_at(s, "?9001h"), raw_at(s, "pending"));
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
}

// A burst of requests within one frame interval is written as one frame of the last
// requests. A burst the machine held up for longer than an interval may rightly be written
// in two frames: the burst is then made again (fresh texts each round), until one fits an
// interval, within a bound.
TEST(Terminal, AFrameShowsTheLastRequestsOnly) {
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([] {
    return terminal_child(
        [](int, int) {
          put(0, 0, "ready");
          term_update(0, 5);
        },
        [](const term_input& in) {
          if (in.kind != TERM_BYTE || in.value != 'f') return;
          static int round = 0;
          char one[8], two[8];
          snprintf(one, sizeof one, "%02dONE", round % 100);
          snprintf(two, sizeof two, "%02dTWO", round % 100);
          ++round;
          const int64_t start = clock_ms();
          put(5, 0, one);
          term_update(at(5, 0), 5);
          term_set_cursor(3, 3);
          put(5, 0, two);
          term_update(at(5, 0), 5);
          term_set_cursor(7, 4);
          // Within one frame interval nothing may be written before the flush.
          mark(clock_ms() - start < TERM_FRAME_MS ? "9002" : "9003");
        });
  }));
  ASSERT_TRUE(s.wait_for_text("ready", WAIT_MS));
  const int64_t give_up = clock_ms() + 4 * WAIT_MS;
  bool within_an_interval = false;
  for (int round = 0; !within_an_interval && round < 100 && clock_ms() < give_up; ++round) {
    char one[8], two[8];
    snprintf(one, sizeof one, "%02dONE", round);
    snprintf(two, sizeof two, "%02dTWO", round);
    const size_t from = s.raw_output().size();
    ASSERT_TRUE(s.send("f"));
    ASSERT_TRUE(s.wait_for([&](const pty_screen& p) {
      return p.text_at(5, 0, 5) == two && p.cursor_row() == 7 && p.cursor_col() == 4;
    }, WAIT_MS)) << s.screen_text();
    ASSERT_TRUE(s.wait_for_output("?900", WAIT_MS, from));
    const size_t fits = s.raw_output().find("?9002h", from);
    if (fits == std::string::npos) continue;  // held up: the burst again
    within_an_interval = true;
    EXPECT_EQ(s.raw_output().find(one, from), std::string::npos);
    EXPECT_LT(fits, s.raw_output().find(two, from));
  }
  EXPECT_TRUE(within_an_interval) << "no burst fitted one frame interval";
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
}

TEST(Terminal, AChangeAFrameIntervalOldIsWrittenByTheNextRequest) {
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([] {
    return terminal_child(
        [](int, int) {
          put(0, 0, "ready");
          term_update(0, 5);
        },
        [](const term_input& in) {
          if (in.kind != TERM_BYTE || in.value != 'i') return;
          const int64_t start = clock_ms();
          put(5, 0, "early");
          term_update(at(5, 0), 5);
          while (clock_ms() - start <= TERM_FRAME_MS) usleep(1000);
          put(6, 0, "late");
          term_update(at(6, 0), 4);  // writes the frame as it stands now
          mark("9001");
        });
  }));
  ASSERT_TRUE(s.wait_for_text("ready", WAIT_MS));
  ASSERT_TRUE(s.send("i"));
  ASSERT_TRUE(s.wait_for_output("?9001h", WAIT_MS));
  ASSERT_NE(raw_at(s, "early"), std::string::npos);
  ASSERT_NE(raw_at(s, "late"), std::string::npos);
  EXPECT_LT(raw_at(s, "early"), raw_at(s, "?9001h"));
  EXPECT_LT(raw_at(s, "late"), raw_at(s, "?9001h"));
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
}

// A wait writes the pending frame at once unless the last frame was just written, and then
// within a frame interval (pacing by cost): a frame after a quiet spell is never held back.
TEST(Terminal, AWaitHoldsAFrameBackAtMostAFrameInterval) {
  pty_screen s(60, 200);
  ASSERT_TRUE(s.fork_run([] {
    return terminal_child(
        [](int, int) {
          put(0, 0, "ready");
          term_update(0, 5);
        },
        [](const term_input& in) {
          if (in.kind != TERM_BYTE || in.value != 'p') return;
          for (int row = 0; row < 59; ++row)
            for (int col = 0; col + 1 < 200; col += 2) put(row, col, "\x93\xfa");  // a screen of 日
          term_update(0, static_cast<uint16_t>(59 * 200));
          term_flush();
          put(59, 0, "x");
          term_update(at(59, 0), 1);
          const int due_after_a_frame = term_flush_due_us();
          const int64_t start = clock_ms();
          while (clock_ms() - start <= TERM_FRAME_MS) usleep(1000);
          const int due_after_quiet = term_flush_due_us();
          const bool kept = due_after_a_frame >= 0 && due_after_a_frame <= TERM_FRAME_MS * 1000 && due_after_quiet == 0;
          mark(kept ? "9004" : "9005");
        });
  }));
  ASSERT_TRUE(s.wait_for_text("ready", WAIT_MS));
  ASSERT_TRUE(s.send("p"));
  EXPECT_TRUE(s.wait_for_output("?9004h", WAIT_MS)) << "held back: " << (raw_at(s, "?9005h") != std::string::npos);
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
}

// Requested cells are taken into the frame as the draw hook leaves them, just before the
// frame is written; cells between two requests of one row are not taken, and neither are
// cells no request named.
TEST(Terminal, RequestedCellsAreTakenAsTheDrawHookLeavesThem) {
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([] {
    return terminal_child(
        [](int, int) {
          put(0, 0, "ready");
          term_update(0, 5);
        },
        [](const term_input& in) {
          if (in.kind != TERM_BYTE || in.value != 'h') return;
          term_set_draw_hook([] {
            put(3, 0, "HOOK");
            put(3, 5, "XX");  // between the two requests of row 3
            put(3, 10, "hook");
            put(4, 0, "late");
            put(6, 0, "never asked for");
          });
          put(3, 0, "....");
          term_update(at(3, 0), 4);
          term_update(at(3, 10), 4);  // apart from the first: that one is taken now
          term_update(at(4, 0), 4);
        });
  }));
  ASSERT_TRUE(s.wait_for_text("ready", WAIT_MS));
  ASSERT_TRUE(s.send("h"));
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) { return p.text_at(4, 0, 4) == "late"; }, WAIT_MS)) << s.screen_text();
  EXPECT_EQ(s.text_at(3, 0, 14), "HOOK      hook");
  EXPECT_EQ(s.text_at(6, 0, 15), std::string(15, ' '));
  EXPECT_EQ(s.raw_output().find("...."), std::string::npos);
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
}

// Rows 1..22 showing lines first.. (70 bytes each, all different).
void put_lines(int first) {
  for (int row = 1; row <= 22; ++row) {
    std::string text = "line " + std::to_string(first + row - 1) + " ";
    text.resize(70, static_cast<char>('a' + (first + row) % 26));
    put(row, 0, text);
  }
}

// The band the updates say moved between two flushes, by one move or several (their lines
// added up): the terminal scrolls it and writes only the rows that came in.
TEST(Terminal, ABandThatMovedIsScrolledNotWrittenAgain) {
  struct move_case {
    std::vector<int> moves;  // updates of the band that moved, before one flush
    bool cheap;              // only the rows that came in are written
  };
  const move_case cases[] = {
      {{1}, true}, {{3}, true}, {{-2}, true}, {{1, 2}, true}, {{2, 1, 1}, true}, {{1, -1, 2}, true},
      {{30}, false},  // more than the band has rows: written again, right
  };
  for (const move_case& c : cases) {
    int moved = 0;
    for (int m : c.moves) moved += m;
    std::string name = "moves";
    for (int m : c.moves) name += " " + std::to_string(m);
    pty_screen s(25, 80);
    const std::vector<int> moves = c.moves;
    ASSERT_TRUE(s.fork_run([moves] {
      return terminal_child(
          [](int, int) {
            put_lines(1);
            term_update(0, at(25, 0));
          },
          [moves](const term_input& in) {
            if (in.kind != TERM_BYTE || in.value != 'm') return;
            int first = 1;
            for (int m : moves) {
              first += m;
              put_lines(first);
              term_update(at(1, 0), 22 * 80, static_cast<int16_t>(m));
            }
          });
    }));
    ASSERT_TRUE(s.wait_for([](const pty_screen& p) { return p.text_at(22, 0, 7) == "line 22"; }, WAIT_MS));
    const size_t before = s.raw_output().size();
    ASSERT_TRUE(s.send("m"));
    const std::string last = "line " + std::to_string(22 + moved);
    const std::string first = "line " + std::to_string(1 + moved);
    ASSERT_TRUE(s.wait_for([&](const pty_screen& p) {
      return p.text_at(22, 0, static_cast<int>(last.size())) == last &&
             p.text_at(1, 0, static_cast<int>(first.size())) == first;
    }, WAIT_MS)) << name << "\n" << s.screen_text();
    for (int row = 1; row <= 22; ++row) {
      std::string want = "line " + std::to_string(moved + row) + " ";
      want.resize(70, static_cast<char>('a' + (moved + row + 1) % 26));
      EXPECT_EQ(s.text_at(row, 0, 70), want) << name << ", row " << row;
    }
    if (c.cheap) {
      // The rows that came into the band, and little more: not 22 rows of text again.
      EXPECT_LT(s.raw_output().size() - before, static_cast<size_t>(std::abs(moved) + 1) * 100) << name;
    }
    ASSERT_TRUE(s.send("q"));
    EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
  }
}

// ---- Random frames on every kind of terminal ----

// The attributes random frames use, and how each shows on a terminal with sixteen colours,
// with eight, and without colour (palette indexes, -1 the terminal's own; bold; reverse).
struct attr_look {
  uint8_t attr;
  int fg16, bg16;
  int fg8, bg8;
  bool bold8;
  bool bold_mono, reverse_mono;
};
constexpr attr_look RANDOM_ATTRS[] = {
    {0x0F, -1, -1, -1, -1, false, false, false}, {0x1E, 11, 4, 3, 4, true, true, true},
    {0x9F, 15, 12, 7, 4, true, true, true},      {0x47, 7, 1, 7, 1, false, false, true},
    {0x70, 0, 7, 0, 7, false, false, true},      {0x0A, 10, 0, 2, 0, true, true, false},
    {0x07, 7, 0, 7, 0, false, false, false},
};
constexpr int RANDOM_ATTR_COUNT = sizeof RANDOM_ATTRS / sizeof RANDOM_ATTRS[0];

// The same steps in the child (which draws them) and in the test (which checks them).
struct random_frames {
  uint32_t state;
  uint32_t next(uint32_t below) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % below;
  }
};

// Text of every kind a row holds: ASCII, blanks, double-byte and half-width characters, a
// lone lead byte, control bytes.
const char* const RANDOM_TEXTS[] = {"abc", "  ", "     ", "\x93\xE4", "\x95\x5C\x83\x5C", "\xB1\xB2", "\x81",
                                    "\x1b[2J", "x", "\x88\x9F\x88\xA0\x88\xA1"};

// One frame of changes to the shadow buffer (80 x 25), asked of the terminal when `draw`:
// texts written, a row's end blanked, a band of rows moved with its hint (now and then a
// wrong one), the cursor placed.
void random_frame(random_frames* r, bool draw) {
  const int steps = 1 + static_cast<int>(r->next(4));
  for (int k = 0; k < steps; ++k) {
    const uint32_t kind = r->next(10);
    if (kind < 6) {
      const int row = static_cast<int>(r->next(25)), col = static_cast<int>(r->next(80));
      const uint8_t attr = RANDOM_ATTRS[r->next(RANDOM_ATTR_COUNT)].attr;
      std::string text;
      const int pieces = 1 + static_cast<int>(r->next(8));
      for (int i = 0; i < pieces; ++i) text += RANDOM_TEXTS[r->next(sizeof RANDOM_TEXTS / sizeof RANDOM_TEXTS[0])];
      if (col + static_cast<int>(text.size()) > 80) text.resize(80 - col);
      put(row, col, text, attr);
      if (draw) term_update(at(row, col), static_cast<uint16_t>(text.size()));
    } else if (kind < 7) {
      const int row = static_cast<int>(r->next(25)), col = static_cast<int>(r->next(80));
      put(row, col, std::string(80 - col, ' '));
      if (draw) term_update(at(row, col), static_cast<uint16_t>(80 - col));
    } else {
      const int top = static_cast<int>(r->next(24));
      const int bottom = top + 1 + static_cast<int>(r->next(24 - top));
      const int height = bottom - top + 1;
      int lines = 1 + static_cast<int>(r->next(3));
      if (r->next(2) == 0) lines = -lines;
      if (lines >= height || -lines >= height) lines = lines > 0 ? height - 1 : 1 - height;
      uint8_t* band = shadow + static_cast<size_t>(top) * 80 * 2;
      const size_t kept = static_cast<size_t>(height - std::abs(lines)) * 80 * 2;
      if (lines > 0) std::memmove(band, band + static_cast<size_t>(lines) * 80 * 2, kept);
      else std::memmove(band + static_cast<size_t>(-lines) * 80 * 2, band, kept);
      const int blank_top = lines > 0 ? bottom - lines + 1 : top;
      for (int row = blank_top; row < blank_top + std::abs(lines); ++row) put(row, 0, std::string(80, ' '));
      const int hint = r->next(5) == 0 ? lines + 1 : lines;
      if (draw) term_update(at(top, 0), static_cast<uint16_t>(height * 80), static_cast<int16_t>(hint));
    }
  }
  if (draw) term_set_cursor(static_cast<uint8_t>(r->next(25)), static_cast<uint8_t>(r->next(80)));
  else r->next(25), r->next(80);
}

// What the screen shows differs from the shadow buffer's cells: the first cell that does
// ("" when none), checked by character, width and look.
std::string random_frame_difference(const pty_screen& s, int colours, int skip_row, int skip_col) {
  render_glyph glyphs[80];
  for (int row = 0; row < 25; ++row) {
    render_row(shadow + static_cast<size_t>(row) * 80 * 2, 80, glyphs);
    for (int col = 0; col < 80; ++col) {
      if (row == skip_row && col == skip_col) continue;
      const render_glyph& g = glyphs[col];
      const pty_cell c = s.cell(row, col);
      const std::string where = "row " + std::to_string(row) + " column " + std::to_string(col);
      if (g.width == 0) {
        if (c.width != 0) return where + ": not the right half of a character";
        continue;
      }
      const char32_t shown = c.ch == 0 ? U' ' : c.ch;
      if (shown != g.ch || c.width != g.width) return where + ": another character";
      const attr_look* look = nullptr;
      for (const attr_look& a : RANDOM_ATTRS)
        if (a.attr == g.attr) look = &a;
      if (look == nullptr) look = &RANDOM_ATTRS[0];  // cells never written: 0x00, shown blank
      if (g.attr == 0 && g.ch == U' ') continue;
      const int fg = colours == 16 ? look->fg16 : colours == 8 ? look->fg8 : -1;
      const int bg = colours == 16 ? look->bg16 : colours == 8 ? look->bg8 : -1;
      const bool bold = colours == 16 ? false : colours == 8 ? look->bold8 : look->bold_mono;
      const bool reverse = colours == 0 && look->reverse_mono;
      if (c.fg.index != fg || c.bg.index != bg || c.fg.is_default != (fg < 0) || c.bg.is_default != (bg < 0))
        return where + ": other colours";
      // A blank's boldness cannot be seen; a terminal may erase it with the pen's colours.
      if ((g.ch != U' ' && c.bold != bold) || c.reverse != reverse) return where + ": another look";
    }
  }
  return "";
}

// Frames of random changes (texts, blanked ends, moved bands with right and wrong hints)
// show exactly their cells, frame after frame, on terminals of every kind: sixteen, eight
// or no colours, with a scroll region, with only line insert and delete, and with neither
// nor a way to erase (a description of its own, in a scratch folder).
TEST(Terminal, RandomFramesShowExactlyTheirCellsOnEveryKindOfTerminal) {
  ScratchDir terminfo;
  const std::string source = terminfo.file("bare.src");
  terminfo.write("bare.src", "xterm-bare|xterm without scrolling or erasing,\n"
                             "\tcsr@, il@, il1@, dl@, dl1@, indn@, rin@, el@, ed@, clear@, use=xterm-256color,\n");
  const std::string compile = "tic -x -o " + terminfo.path() + " " + source + " 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0);
  struct kind {
    const char* term;
    int colours;
    bool last_cell;  // the bottom-right cell can be written (auto margins wrap late)
  };
  const kind kinds[] = {{"xterm-256color", 16, true}, {"tmux-256color", 16, true}, {"xterm", 8, true},
                        {"linux", 8, true},           {"screen", 8, true},         {"rxvt", 8, true},
                        {"xterm-mono", 0, true},      {"vt100", 0, true},          {"vt220", 0, true},
                        {"ansi", 8, false},           {"xterm-bare", 16, true}};
  for (const kind& k : kinds) {
    pty_screen s(25, 80);
    std::memset(shadow, 0, sizeof shadow);  // the child starts from the same empty screen
    shadow_columns = 80;
    pty_spawn_options options;
    options.env = {std::string("TERM=") + k.term, "TERMINFO=" + terminfo.path()};
    ASSERT_TRUE(s.fork_run(
        [] {
          return terminal_child([](int, int) { term_update(0, at(25, 0)); },
                                [](const term_input& in) {
                                  static random_frames r{2463534242u};
                                  if (in.kind == TERM_BYTE && in.value == 'n') random_frame(&r, true);
                                });
        },
        options));
    random_frames r{2463534242u};
    const int skip_row = k.last_cell ? -1 : 24, skip_col = k.last_cell ? -1 : 79;
    for (int frame = 0; frame < 200; ++frame) {
      random_frame(&r, false);
      ASSERT_TRUE(s.send("n"));
      const bool shown = s.wait_for(
          [&](const pty_screen& p) { return random_frame_difference(p, k.colours, skip_row, skip_col).empty(); },
          WAIT_MS);
      ASSERT_TRUE(shown) << k.term << ", frame " << frame << ": "
                         << random_frame_difference(s, k.colours, skip_row, skip_col) << "\n"
                         << s.screen_text();
    }
    ASSERT_TRUE(s.send("q"));
    EXPECT_EQ(s.wait_exit(WAIT_MS), 0) << k.term;
  }
}

// A resize repaints the terminal from the frame. A smaller terminal shows the part of the
// screen that holds the cursor: its row on the last-but-one row, the rows above, the
// columns around it; a terminal grown back shows the whole screen again.
TEST(Terminal, ASmallerTerminalShowsThePartThatHoldsTheCursor) {
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([] {
    return terminal_child(
        [](int, int) {
          put(0, 0, "Hello");
          put(3, 37, "x");
          put(3, 39, "\x93\xE4");
          put(22, 0, "history row");
          put(23, 0, "input row");
          put(23, 39, "\x93\xE4");  // cut by the left edge of a view from column 40
          put(24, 70, "END");
          term_update(0, at(25, 0));
          term_set_cursor(23, 2);
        },
        [](const term_input& in) {
          if (in.kind == TERM_BYTE && in.value == 'r') term_set_cursor(23, 70);
          if (in.kind == TERM_BYTE && in.value == 'l') term_set_cursor(23, 2);
        });
  }));
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) { return p.text_at(24, 70, 3) == "END"; }, WAIT_MS));
  // 20 x 40: rows 5 to 24 of the screen, columns 0 to 39.
  s.resize(20, 40);
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) {
    return p.text_at(18, 0, 9) == "input row" && p.cursor_row() == 18 && p.cursor_col() == 2;
  }, WAIT_MS)) << s.screen_text();
  EXPECT_EQ(s.text_at(17, 0, 11), "history row");
  EXPECT_EQ(s.text_at(0, 0, 5), "     ");  // row 5: empty
  EXPECT_EQ(s.text_at(19, 0, 40), std::string(40, ' '));  // END lies right of the view
  // The cursor far right: the view moves to the columns around it (40 to 79 here).
  ASSERT_TRUE(s.send("r"));
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) {
    return p.text_at(19, 30, 3) == "END" && p.cursor_row() == 18 && p.cursor_col() == 30;
  }, WAIT_MS)) << s.screen_text();
  EXPECT_EQ(s.cell(18, 0).width, 1);  // the right half of a character cut by the edge: a blank
  EXPECT_EQ(s.text_at(18, 0, 1), " ");
  ASSERT_TRUE(s.send("l"));
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) {
    return p.text_at(18, 0, 9) == "input row" && p.cursor_row() == 18 && p.cursor_col() == 2;
  }, WAIT_MS)) << s.screen_text();
  EXPECT_EQ(pty_find_stray_controls(s.raw_output()), "");
  // Back to the full size: the whole screen again.
  s.resize(25, 80);
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) {
    return p.text_at(24, 70, 3) == "END" && p.text_at(0, 0, 6) == "Hello " && p.cursor_row() == 23 &&
           p.cursor_col() == 2;
  }, WAIT_MS)) << s.screen_text();
  EXPECT_EQ(s.text_at(3, 37, 4), "x \u8B0E");
  EXPECT_EQ(s.text_at(23, 0, 9), "input row");
  // Larger than the screen: the screen at the top left.
  s.resize(30, 100);
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) {
    return p.text_at(24, 70, 3) == "END" && p.text_at(0, 0, 6) == "Hello " && p.cursor_row() == 23 &&
           p.cursor_col() == 2;
  }, WAIT_MS)) << s.screen_text();
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
}

// ---- Keys ----

// Bytes come as typed, in blocks: no translation of CR, no signal for the control keys, the
// escape sequences of keys whole; nothing of them is decoded here.
TEST(Terminal, BytesComeAsTypedInBlocks) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([fd = report[1]] {
    uint8_t columns = 0, rows = 0;
    if (term_open(shadow, &columns, &rows) != 0) return 2;
    if (write(fd, "R", 1) != 1) return 3;
    for (;;) {
      pollfd p{term_input_fd(), POLLIN, 0};
      if (poll(&p, 1, WAIT_MS) <= 0) return 4;
      uint8_t bytes[4096];
      const int n = term_read_bytes(bytes, sizeof bytes);
      if (n <= 0) continue;
      if (write(fd, bytes, static_cast<size_t>(n)) != n) return 5;
      if (bytes[n - 1] == 'q') {
        term_close();
        return 0;
      }
    }
  }));
  close(report[1]);
  char ready = 0;
  pollfd p{report[0], POLLIN, 0};
  ASSERT_GT(poll(&p, 1, WAIT_MS), 0);
  ASSERT_EQ(read(report[0], &ready, 1), 1);
  const std::string cases[] = {
      "\x1bOA\x1b[5~\x1b[1;2P",         // keys' sequences, known or not
      "\r\n\t\x7f\x08\x03\x1a\x1c\x11",  // controls: no CR to LF, no signal, no flow control
      "\xe3\x81\x82\xff\xc3",            // UTF-8 and what is not
      std::string(3000, 'x'),              // more than one read of a byte at a time would take
  };
  for (const std::string& c : cases) {
    ASSERT_TRUE(s.send(c));
    std::string got;
    while (got.size() < c.size()) {
      ASSERT_GT(poll(&p, 1, WAIT_MS), 0) << "got " << got.size() << " of " << c.size();
      char buf[4096];
      const ssize_t n = read(report[0], buf, sizeof buf);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, c);
  }
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
  close(report[0]);
}

// ---- Opening and giving back ----

// Each way a terminal can be unusable: nothing is written, the modes stay, and term_failure
// says which it is, in a line safe to print (a hostile TERM's escape as \xNN).
TEST(Terminal, OpenWithoutAUsableTerminalFailsChangesNothingAndSaysWhy) {
  const std::string long_type(300, 'v');
  struct {
    const char* name;
    bool tty;
    std::string term;
    std::string why;  // what term_failure begins with
  } cases[] = {
      {"no controlling terminal", false, "TERM=xterm-256color", "there is no terminal to draw on (/dev/tty: "},
      {"TERM unset", true, "TERM", "the terminal type is not set (TERM)"},
      {"TERM empty", true, "TERM=", "the terminal type is empty (TERM)"},
      {"unknown TERM", true, "TERM=no-such-terminal-type", "the terminal type \"no-such-terminal-type\" is unknown (TERM)"},
      {"no cursor addressing", true, "TERM=dumb", "the terminal type \"dumb\" cannot place the cursor (TERM)"},
      {"escape in TERM", true, "TERM=\x1b]0;x\x07" "bad", "the terminal type \"\\x1B]0;x\\x07" "bad\" is unknown (TERM)"},
      {"long TERM", true, "TERM=" + long_type, "the terminal type \"" + long_type.substr(0, 63) + "...\" is unknown (TERM)"},
  };
  for (const auto& c : cases) {
    pty_screen s(25, 80);
    pty_spawn_options options;
    options.controlling_tty = c.tty;
    options.env = {c.term};
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    ASSERT_TRUE(s.fork_run(
        [&] {
          close(said[0]);
          uint8_t columns = 0, rows = 0;
          int16_t r = term_open(shadow, &columns, &rows);
          if (r != -1 || term_input_fd() != -1) return 1;
          const char* why = term_failure();
          if (why == nullptr || write(said[1], why, std::strlen(why)) < 0) return 3;
          term_update(0, 100);  // all harmless on a closed terminal
          term_set_cursor(1, 1);
          uint8_t typed = 0;
          if (term_read_bytes(&typed, 1) != 0) return 2;
          term_close();
          return 0;
        },
        options));
    close(said[1]);
    EXPECT_EQ(s.wait_exit(WAIT_MS), 0) << c.name;
    std::string why;
    char buf[256];
    for (ssize_t n; (n = read(said[0], buf, sizeof buf)) > 0;) why.append(buf, static_cast<size_t>(n));
    close(said[0]);
    EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.name;
    EXPECT_EQ(why.find('\x1b'), std::string::npos) << c.name;
    EXPECT_EQ(s.raw_output(), "") << c.name;
    EXPECT_TRUE(modes_restored(s)) << c.name;
  }
}

TEST(Terminal, DrawsDoubleWidthCharactersUnderANonUtf8Locale) {
  pty_screen s(25, 80);
  pty_spawn_options c_locale;
  c_locale.env = {"LC_ALL=C", "LANG=C"};
  ASSERT_TRUE(s.fork_run(
      [] {
        setlocale(LC_ALL, "C");
        return terminal_child([](int, int) {
          put(0, 0, "\x93\xE4!");
          term_update(0, 3);
        });
      },
      c_locale));
  ASSERT_TRUE(s.wait_for([](const pty_screen& p) { return p.text_at(0, 0, 3) == "\u8B0E!"; }, WAIT_MS))
      << s.screen_text();
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
}

TEST(Terminal, CloseIsIdempotentAndTheTerminalCanBeTakenAgain) {
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([] {
    uint8_t columns, rows;
    if (term_open(shadow, &columns, &rows) != 0) return 1;
    term_close();
    term_close();
    shadow_columns = columns;
    return terminal_child([](int, int) {
      put(0, 0, "again");
      term_update(0, 5);
    });
  }));
  ASSERT_TRUE(s.wait_for_text("again", WAIT_MS));
  EXPECT_TRUE(s.alt_screen());
  ASSERT_TRUE(s.send("q"));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 0);
  EXPECT_FALSE(s.alt_screen());
  EXPECT_TRUE(modes_restored(s));
}

TEST(Terminal, ExitWithoutCloseGivesTheTerminalBack) {
  pty_screen s(25, 80);
  ASSERT_TRUE(s.fork_run([] {
    uint8_t columns, rows;
    if (term_open(shadow, &columns, &rows) != 0) return 1;
    std::exit(7);  // the exit handlers close it
  }));
  EXPECT_EQ(s.wait_exit(WAIT_MS), 7);
  EXPECT_FALSE(s.alt_screen());
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_TRUE(modes_restored(s));
}

// Every signal that would end the process with a core: the terminal is given back from the
// handler through the prepared reset string, then the signal ends the process.
TEST(Terminal, FatalSignalsGiveTheTerminalBack) {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGXCPU, SIGSYS}) {
    pty_screen s(25, 80);
    termios saved;
    ASSERT_TRUE(s.slave_termios(&saved));
    pty_spawn_options quiet;
    quiet.stderr_path = "/dev/null";  // a sanitizer's report, when it catches the signal
    ASSERT_TRUE(s.fork_run(
        [sig] {
          const rlimit no_core{0, 0};
          setrlimit(RLIMIT_CORE, &no_core);
          uint8_t columns, rows;
          if (term_open(shadow, &columns, &rows) != 0) return 1;
          put(0, 0, "up");
          term_update(0, 2);
          term_set_cursor(0, 0);
          term_flush();
          uint8_t typed = 0;
          term_read_bytes(&typed, 1);  // the terminal is read as the program reads it
          raise(sig);
          return 0;
        },
        quiet));
    int status = s.wait_exit(WAIT_MS);
    EXPECT_NE(status, -1) << strsignal(sig);
    EXPECT_NE(status, 0) << strsignal(sig);
    // Left after it had entered: the last switch is the one back to the main screen.
    const size_t left = s.raw_output().rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << strsignal(sig);
    EXPECT_GT(left, s.raw_output().rfind("\x1b[?1049h")) << strsignal(sig);
    EXPECT_EQ(terminal_not_given_back(s, saved), "") << strsignal(sig);
  }
}

}  // namespace
