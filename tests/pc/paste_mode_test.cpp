// The terminal's bracketed-paste mode on a real pseudo-terminal: asked for only with
// `paste = ask`, while the terminal is taken; off again on a close, a stop, an exit and a
// fatal signal, and on again after the continue.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pc/terminal.h"
#include "settings/settings.h"
#include "tests/support/pty_screen.h"
#include "tests/support/terminal_given_back.h"

namespace {

constexpr int WAIT_MS = 10000;
const std::string ON = "\x1b[?2004h", OFF = "\x1b[?2004l";  // as the harness's terminal describes them

uint8_t shadow[255 * 255 * 2];

// How the child gives the terminal back: term_close, the exit handlers, or the fatal-signal
// handler's reset text (SIGQUIT: a sanitizer leaves it alone, so no exit handler runs after).
enum child_end : uint8_t { END_CLOSE, END_EXIT, END_FATAL };

// In the child: takes the terminal with `paste` in force, shows "up", then serves until 'q'
// (acting on stops and continues as the program does) and ends as `end` says.
int paste_child(settings_paste paste, child_end end) {
  settings_values v;
  v.paste = paste;
  settings_use(v);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  uint8_t columns = 0, rows = 0;
  if (term_open(shadow, &columns, &rows) != 0) return 2;
  shadow[0] = 'u';
  shadow[2] = 'p';
  shadow[1] = shadow[3] = 0x0F;
  term_update(0, 2);
  for (int rounds = 0; rounds < WAIT_MS / 20; ++rounds) {
    term_flush();
    pollfd p{term_input_fd(), POLLIN, 0};
    poll(&p, 1, 20);
    term_notice_signals();
    uint8_t typed = 0;
    if (term_read_bytes(&typed, 1) == 1 && typed == 'q') {
      if (end == END_FATAL) raise(SIGQUIT);
      if (end == END_EXIT) std::exit(0);  // the exit handlers give the terminal back
      term_close();
      return 0;
    }
  }
  return 4;  // the parent never said 'q'
}

TEST(PasteMode, OnOnlyWithTheSettingAndOnlyWhileTheTerminalIsTaken) {
  struct {
    const char* name;
    settings_paste paste;
    child_end end;
  } cases[] = {
      {"ask, closed", PASTE_ASK, END_CLOSE},
      {"ask, exit", PASTE_ASK, END_EXIT},
      {"ask, a fatal signal", PASTE_ASK, END_FATAL},
      {"send, closed", PASTE_SEND, END_CLOSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pty_screen s(25, 80);
    termios saved;
    ASSERT_TRUE(s.slave_termios(&saved));
    pty_spawn_options quiet;
    quiet.stderr_path = "/dev/null";
    const settings_paste paste = c.paste;
    const child_end end = c.end;
    ASSERT_TRUE(s.fork_run([paste, end] { return paste_child(paste, end); }, quiet));
    ASSERT_TRUE(s.wait_for_text("up", WAIT_MS));
    const bool ask = c.paste == PASTE_ASK;
    EXPECT_EQ(s.raw_output().find(ON) != std::string::npos, ask);
    // A stop and the continue: off while stopped, on again after.
    const size_t before_stop = s.raw_output().size();
    ASSERT_EQ(kill(s.pid(), SIGSTOP), 0);
    ASSERT_EQ(kill(s.pid(), SIGCONT), 0);
    ASSERT_TRUE(s.wait_for_output("\x1b[?1049h", WAIT_MS, before_stop));  // taken again
    if (ask) {
      EXPECT_TRUE(s.wait_for_output(ON, WAIT_MS, before_stop));
      const size_t off = s.raw_output().find(OFF, before_stop);
      ASSERT_NE(off, std::string::npos);
      EXPECT_LT(off, s.raw_output().find(ON, before_stop));
    }
    ASSERT_TRUE(s.send("q"));
    const int status = s.wait_exit(WAIT_MS);
    EXPECT_EQ(status == 0, c.end != END_FATAL) << status;
    EXPECT_EQ(terminal_not_given_back(s, saved), "");
    if (!ask) {
      EXPECT_EQ(s.raw_output().find(ON), std::string::npos);
    }
  }
}

}  // namespace
