// A program (or a function) running on a real pseudo-terminal whose output is read through
// libvterm, so tests can look at the screen a user would see: cells, colours, cursor, modes.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A colour as the emulated terminal holds it: the default, a palette index, or RGB.
struct pty_colour {
  bool is_default = true;  // the terminal's default foreground / background
  int index = -1;          // palette index 0-255 when set by index, else -1
  uint8_t r = 0, g = 0, b = 0;  // the colour as RGB (palette resolved through vterm)
};

// One cell of the emulated screen.
struct pty_cell {
  std::string text;  // UTF-8 of the cell's character(s); "" for an empty cell or a right half
  char32_t ch = 0;   // the first character, 0 when empty
  int width = 1;     // 1, 2 for a double-width character; 0 for its right half
  bool bold = false, underline = false, italic = false, blink = false, reverse = false;
  pty_colour fg, bg;
};

// How the child's standard streams and terminal are set up.
struct pty_spawn_options {
  std::vector<std::string> env;  // "NAME=value" sets, "NAME" alone removes
  std::string cwd;               // working directory; "" keeps the parent's
  int stdout_fd = -1;            // when >= 0, the child's standard output (dup'ed)
  std::string stdout_path;       // else when set, a file created for standard output
  int stderr_fd = -1;            // likewise for standard error
  std::string stderr_path;
  bool controlling_tty = true;   // false: a new session without a controlling terminal
};

// Checks what a curses program wrote for bytes that could only have come from its data:
// a control byte outside an escape sequence other than the motions curses uses (CR, LF,
// BS, TAB), a string sequence (OSC, DCS, APC, PM, SOS), an unfinished escape, or a C1
// control encoded in UTF-8. Returns where the first one is, "" when there is none.
std::string pty_find_stray_controls(std::string_view raw);

class pty_screen {
 public:
  explicit pty_screen(int rows = 25, int cols = 80);
  ~pty_screen();  // kills the child's process group when it still runs
  pty_screen(const pty_screen&) = delete;
  pty_screen& operator=(const pty_screen&) = delete;

  // Starts argv[0] (PATH is searched) on the pty. TERM=xterm-256color, LANG and
  // LC_ALL=C.UTF-8 and ASAN_OPTIONS=detect_leaks=0 unless options.env says otherwise.
  // False when the pty or the process cannot be made (exec failures exit the child with 127).
  bool spawn(const std::vector<std::string>& argv, const pty_spawn_options& options = {});
  // Runs fn in a forked child set up as spawn sets up a program, then _exit(fn()).
  bool fork_run(const std::function<int()>& fn, const pty_spawn_options& options = {});

  // Writes bytes to the terminal as typed keys. False when not all could be written.
  bool send(std::string_view bytes);
  // Feeds what the child has written into the screen, waiting up to timeout_ms for the
  // first bytes. True when anything arrived.
  bool pump(int timeout_ms);
  // Pumps until pred holds (checked first, then after every arrival), at most timeout_ms.
  bool wait_for(const std::function<bool(const pty_screen&)>& pred, int timeout_ms);
  // Pumps until the raw output contains `text` after offset `from`.
  bool wait_for_output(std::string_view text, int timeout_ms, size_t from = 0);
  // Pumps until the screen shows `text` (UTF-8) anywhere, within one row.
  bool wait_for_text(std::string_view text, int timeout_ms);
  // True when the terminal can give no more output (read error or hang-up) and all of it
  // has been pumped.
  bool output_ended() const;
  // Exit status of the child (128 + signal when killed by one), -1 when it has not ended
  // within timeout_ms. Keeps draining the output meanwhile. Repeatable after the end.
  int wait_exit(int timeout_ms);
  // The signal that ended the child, 0 when it exited or has not ended.
  int exit_signal() const { return exit_signal_; }

  // The screen.
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  std::string row_text(int row) const;  // UTF-8; wide characters once, empty cells as blanks
  std::string screen_text() const;      // every row, each followed by '\n'
  std::string text_at(int row, int col, int length) const;  // `length` columns from col
  pty_cell cell(int row, int col) const;
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool alt_screen() const { return alt_screen_; }
  const std::string& title() const { return title_; }  // last title set; "" if none
  int title_changes() const { return title_changes_; }
  int bells() const { return bells_; }

  // Everything the child wrote, byte for byte.
  const std::string& raw_output() const { return raw_; }
  void clear_raw() { raw_.clear(); }

  // New size: TIOCSWINSZ on the terminal (the child gets SIGWINCH) and the screen resized.
  void resize(int rows, int cols);
  // The terminal modes as the child left them (read on the slave side).
  bool slave_termios(struct termios* out) const;

  pid_t pid() const { return pid_; }
  int master_fd() const { return master_; }

  struct impl;  // the vterm and the drain thread; public only for the C callbacks

 private:
  bool start(const std::function<void()>& child, const pty_spawn_options& options);
  void feed(const char* data, size_t len);
  void note_exit(int status);

  int rows_, cols_;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool exited_ = false;
  int exit_status_ = -1, exit_signal_ = 0;
  bool cursor_visible_ = true, alt_screen_ = false;
  std::string title_;
  int title_changes_ = 0, bells_ = 0;
  std::string raw_;
  std::unique_ptr<impl> impl_;
};
