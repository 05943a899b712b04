// The ncursesw terminal under the emulated PC: draws shadow-buffer cells on /dev/tty, reads
// its bytes, gives it back for a stop and takes it again, and gives it back sane on every way
// out (close, exit, fatal signals).
#include "pc/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "pc/break.h"
#include "pc/frame_diff.h"
#include "pc/keymap.h"
#include "pc/terminal_output.h"
#include "settings/settings.h"
#include "text/escape.h"
#include "text/render.h"

#include <curses.h>
#include <term.h>
// terminfo's capability macros that clash with ordinary names
#undef columns
#undef lines

namespace {

constexpr int MAX_SIDE = DISPLAY_MAX_SIDE;
// Every signal whose default action ends the process with a core: the terminal is given
// back from the handler, then the signal does what it did before. (The others are breaks,
// pc/dos; SIGXFSZ is ignored there, so that a write past the file-size limit fails instead.)
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGXCPU, SIGSYS};
constexpr int FATAL_COUNT = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];
// The signals of job control and of a resize: caught while the terminal is taken, each only
// raising its flag, which term_notice_signals acts on in ordinary context.
constexpr int JOB_SIGNALS[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr int JOB_COUNT = sizeof JOB_SIGNALS / sizeof JOB_SIGNALS[0];

struct terminal_module {
  bool open = false;
  bool exit_registered = false;
  const uint8_t* shadow = nullptr;
  int columns = 0, rows = 0;          // the geometry found at open; a new size replaces it
                                      // only with a resize hook (else kept across resizes)
  int cursor_row = 0, cursor_col = 0;
  int view_row = 0, view_col = 0;     // the frame cell shown in the terminal's top left
  SCREEN* screen = nullptr;
  bool suspended = false;             // given back for a stop; taken again on the continue
  // The frame: the cells as the update requests asked them to be shown (rows of `columns`
  // cells, 2 bytes a cell), and the frame the terminal shows, as last written.
  uint8_t frame[MAX_SIDE * MAX_SIDE * 2];
  uint8_t shown[MAX_SIDE * MAX_SIDE * 2];
  // Cells requested since the last write, taken from the shadow buffer into the frame when
  // it is written: per row, columns [take_from, take_to] (none when from > to). Rows
  // [whole_top, whole_bottom] are known to be wholly requested, so that the same request of
  // whole rows again costs nothing.
  int16_t take_from[MAX_SIDE];
  int16_t take_to[MAX_SIDE];
  int whole_top = 0, whole_bottom = -1;
  void (*draw_hook)() = nullptr;      // brings the shadow buffer up to date before it is read
  void (*resize_hook)(uint8_t, uint8_t) = nullptr;  // the display's, when it takes new sizes
  bool laying_out = false;            // the resize hook runs: no frame is written meanwhile
  bool pending = false;               // the frame or the cursor changed since the last flush
  int64_t pending_since = 0;          // clock_ms of the first change not yet written
  int64_t next_frame_us = 0;          // clock_us before which a wait leaves a frame pending
  bool repaint = false;               // the next flush draws every row (after a resize)
  frame_scroll hint;                  // the band that moved since the last flush
  bool hint_lost = false;             // bands of different rows moved: no hint this frame
  frame_changes changes;
  FILE* in = nullptr;
  FILE* out = nullptr;
  bool can_scroll = false;            // the terminal can move a band of rows
  render_glyph glyphs[MAX_SIDE];
  struct sigaction previous[FATAL_COUNT];
  struct sigaction previous_job[JOB_COUNT];
  char failure[192];                  // why the last open failed; "" when it did not
  // Bracketed paste (setting `paste = ask`): the strings that turn it on and off, from the
  // terminal's description or the common form; empty while it is not wanted.
  char paste_on[32];
  char paste_off[32];
};
terminal_module terminal;

// Raised by the job-control and resize handlers; read and cleared in ordinary context.
volatile sig_atomic_t stop_requested = 0;  // SIGTSTP
volatile sig_atomic_t continued = 0;       // SIGCONT
volatile sig_atomic_t resized = 0;         // SIGWINCH

// What the fatal-signal handler needs, prepared at open: plain data only.
volatile sig_atomic_t fatal_armed = 0;
int fatal_fd = -1;
struct termios saved_modes;
char reset_text[256];
size_t reset_length = 0;

// ---- Locale and the reset string ----

bool codeset_is_utf8() {
  const char* set = nl_langinfo(CODESET);
  return set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

// Makes LC_CTYPE a UTF-8 locale: the current one, the user's, or C.UTF-8.
void term_ensure_utf8() {
  if (codeset_is_utf8()) return;
  if (std::setlocale(LC_CTYPE, "") && codeset_is_utf8()) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Appends terminal control text (a terminfo string, or the common form of one) to the reset
// text, padding directives left out; a text that does not fit whole is left out.
void term_reset_append_text(const char* s) {
  reset_length += term_out_copy_text(s, reset_text + reset_length, sizeof reset_text - reset_length);
}

// Appends the terminfo string `cap`, when the terminal has it, to the reset text.
void term_reset_append(const char* cap) {
  const char* s = term_out_string(cap);
  if (s != nullptr) term_reset_append_text(s);
}

// ---- Bracketed paste ----

// With `paste = ask` the terminal marks what is pasted (pc/keymap's paste markers), so that
// the paste guard can tell a paste from typing; the mode is on only while the terminal is
// taken: off on every way out (close, a stop, the fatal-signal reset text), on again after
// a continue.
void term_paste_prepare() {
  terminal.paste_on[0] = terminal.paste_off[0] = '\0';
  if (settings().paste != PASTE_ASK) return;
  const char* on = term_out_string("BE");
  const char* off = term_out_string("BD");
  if (on == nullptr || off == nullptr || std::strlen(on) >= sizeof terminal.paste_on ||
      std::strlen(off) >= sizeof terminal.paste_off) {
    on = "\x1b[?2004h";  // the form terminals that know the mode use
    off = "\x1b[?2004l";
  }
  std::snprintf(terminal.paste_on, sizeof terminal.paste_on, "%s", on);
  std::snprintf(terminal.paste_off, sizeof terminal.paste_off, "%s", off);
}

// Turns the mode on or off (nothing when it is not wanted), written at once.
void term_paste_mode(bool on) {
  const char* text = on ? terminal.paste_on : terminal.paste_off;
  if (text[0] == '\0' || terminal.out == nullptr) return;
  std::fputs(text, terminal.out);
  std::fflush(terminal.out);
}

// ---- Why there is no usable terminal ----

// Notes why the terminal cannot be taken: `what`, after the terminal type TERM names (its
// bytes that are not printable as \xNN, a long one cut), or alone when `with_type` is false.
void term_fail(const char* what, bool with_type) {
  if (!with_type) {
    std::snprintf(terminal.failure, sizeof terminal.failure, "%s", what);
    return;
  }
  const char* type = std::getenv("TERM");
  char shown[64];
  const size_t length = std::strlen(type);
  const size_t taken = escape_text(type, length, shown, sizeof shown);
  std::snprintf(terminal.failure, sizeof terminal.failure, "the terminal type \"%s%s\" %s (TERM)", shown,
                taken < length ? "..." : "", what);
}

// A terminal type curses may look up: TERM set and not empty. Notes why not otherwise.
bool term_type_given() {
  const char* type = std::getenv("TERM");
  if (type == nullptr) term_fail("the terminal type is not set (TERM)", false);
  else if (type[0] == '\0') term_fail("the terminal type is empty (TERM)", false);
  return type != nullptr && type[0] != '\0';
}

// ---- Fatal signals ----

// Gives the terminal back with async-signal-safe calls only, then lets the signal do what
// it did before (by default: end the process, with a core where that is the rule).
void term_fatal_signal(int sig) {
  if (fatal_armed) {
    fatal_armed = 0;
    if (reset_length > 0 && write(fatal_fd, reset_text, reset_length) < 0) {
      // nothing more can be done from here
    }
    tcsetattr(fatal_fd, TCSANOW, &saved_modes);
  }
  for (int i = 0; i < FATAL_COUNT; ++i)
    if (FATAL_SIGNALS[i] == sig) sigaction(sig, &terminal.previous[i], nullptr);
  raise(sig);
}

// Catches `count` signals with `handler` (no SA_RESTART: a wait in ppoll must wake),
// keeping what each did before in previous[]; term_release_signals puts that back.
void term_catch_signals(const int* signals, int count, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < count; ++i) sigaction(signals[i], &action, &previous[i]);
}

void term_release_signals(const int* signals, int count, const struct sigaction* previous) {
  for (int i = 0; i < count; ++i) sigaction(signals[i], &previous[i], nullptr);
}

void term_catch_fatal_signals() { term_catch_signals(FATAL_SIGNALS, FATAL_COUNT, term_fatal_signal, terminal.previous); }

void term_release_fatal_signals() { term_release_signals(FATAL_SIGNALS, FATAL_COUNT, terminal.previous); }

// ---- Colours ----

// What colours the terminal has, for the looks of the attribute bytes (pc/terminal_output).
term_out_colours term_colour_init() {
  term_out_colours colours;
  if (!has_colors() || start_color() == ERR) return colours;
  colours.count = COLORS >= 16 ? 16 : 8;
  colours.default_colours = use_default_colors() == OK;
  // The settings that colour texts (highlight, colours) draw them on the terminal's own
  // background, whatever its theme: an attribute with a black, not bright, background.
  colours.own_background = colours.default_colours && (settings().highlight || settings().colours);
  return colours;
}

// ---- Drawing ----

// True when frame row `row` lies in the view.
bool term_row_in_view(int row) { return row >= terminal.view_row && row - terminal.view_row < LINES; }

// Draws columns [from, to] of one frame row (whole characters), as far as they lie in the
// view. A character cut by an edge of the view shows as a blank.
void term_draw_span(int row, int from, int to) {
  if (!term_row_in_view(row)) return;
  const int first = from > terminal.view_col ? from : terminal.view_col;
  const int last = to < terminal.view_col + COLS - 1 ? to : terminal.view_col + COLS - 1;
  if (first > last) return;
  render_glyph* glyphs = terminal.glyphs;
  render_row(terminal.frame + static_cast<size_t>(row) * terminal.columns * 2, terminal.columns, glyphs);
  if (glyphs[first].width == 0) glyphs[first] = render_glyph{U' ', glyphs[first].attr, 1};
  if (glyphs[last].width == 2 && last == terminal.view_col + COLS - 1) glyphs[last] = render_glyph{U' ', glyphs[last].attr, 1};
  term_out_span(row - terminal.view_row, first - terminal.view_col, glyphs + first, last - first + 1);
}

// The hint, cut to the rows in the view: only those move when the terminal scrolls. None
// when the terminal cannot scroll.
frame_scroll term_visible_hint() {
  if (terminal.hint_lost || !terminal.can_scroll) return {};
  frame_scroll band = terminal.hint;
  if (band.top < terminal.view_row) band.top = terminal.view_row;
  if (band.bottom > terminal.view_row + LINES - 1) band.bottom = terminal.view_row + LINES - 1;
  return band;
}

int term_clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

// Places the view: a terminal smaller than the geometry shows the part that holds the
// cursor (its row on the terminal's last-but-one row, the rows above it: the input row and
// the history; the columns around it, moved by half a terminal when it leaves them); a
// larger one the whole screen from its top left. A new view is drawn whole.
void term_place_view() {
  int view_row = 0, view_col = 0;
  if (LINES < terminal.rows)
    view_row = term_clamp(terminal.cursor_row - (LINES >= 2 ? LINES - 2 : 0), 0, terminal.rows - LINES);
  if (COLS < terminal.columns) {
    view_col = terminal.view_col;
    if (terminal.cursor_col < view_col || terminal.cursor_col >= view_col + COLS) view_col = terminal.cursor_col - COLS / 2;
    view_col = term_clamp(view_col, 0, terminal.columns - COLS);
  }
  if (view_row == terminal.view_row && view_col == terminal.view_col) return;
  terminal.view_row = view_row;
  terminal.view_col = view_col;
  terminal.repaint = true;
}

// No cells requested.
void term_take_nothing() {
  for (int row = 0; row < MAX_SIDE; ++row) {
    terminal.take_from[row] = 0;
    terminal.take_to[row] = -1;
  }
  terminal.whole_top = 0;
  terminal.whole_bottom = -1;
}

// Copies columns [from, to] of `row` from the shadow buffer into the frame.
void term_copy_cells(int row, int from, int to) {
  const size_t at = (static_cast<size_t>(row) * terminal.columns + from) * 2;
  std::memcpy(terminal.frame + at, terminal.shadow + at, static_cast<size_t>(to - from + 1) * 2);
}

// Takes every requested cell from the shadow buffer into the frame, after the drawing left
// until now is done.
void term_take_requested() {
  if (terminal.draw_hook != nullptr) terminal.draw_hook();
  for (int row = 0; row < terminal.rows; ++row) {
    if (terminal.take_from[row] <= terminal.take_to[row])
      term_copy_cells(row, terminal.take_from[row], terminal.take_to[row]);
  }
  term_take_nothing();
}

// Notes that cells [start, end) are requested. On a row that already has requested cells
// apart from these, those are taken at once, so that the cells between are not.
void term_request(int start, int end) {
  const int columns = terminal.columns;
  const int top = start / columns, bottom = (end - 1) / columns;
  if (start % columns == 0 && end % columns == 0) {
    if (top >= terminal.whole_top && bottom <= terminal.whole_bottom) return;
    for (int row = top; row <= bottom; ++row) {
      terminal.take_from[row] = 0;
      terminal.take_to[row] = static_cast<int16_t>(columns - 1);
    }
    if (terminal.whole_top > terminal.whole_bottom || bottom - top > terminal.whole_bottom - terminal.whole_top) {
      terminal.whole_top = top;
      terminal.whole_bottom = bottom;
    }
    return;
  }
  for (int row = top; row <= bottom; ++row) {
    const int from = row == top ? start % columns : 0;
    const int to = row == bottom ? (end - 1) % columns : columns - 1;
    int16_t& was_from = terminal.take_from[row];
    int16_t& was_to = terminal.take_to[row];
    if (was_from <= was_to && (to + 1 < was_from || from > was_to + 1)) {
      if (terminal.draw_hook != nullptr) terminal.draw_hook();
      term_copy_cells(row, was_from, was_to);
      was_from = 0;
      was_to = -1;
    }
    if (was_from > was_to) {
      was_from = static_cast<int16_t>(from);
      was_to = static_cast<int16_t>(to);
    } else {
      if (from < was_from) was_from = static_cast<int16_t>(from);
      if (to > was_to) was_to = static_cast<int16_t>(to);
    }
  }
}

// Draws what changed between the frame the terminal shows and the frame: every row in the
// view on a cleared screen after a resize or a move of the view, else the scroll and the
// spans the comparison finds.
void term_draw_changes() {
  term_place_view();
  term_out_begin(LINES, COLS);
  if (terminal.repaint) {
    term_out_clear();
    for (int row = 0; row < terminal.rows; ++row) term_draw_span(row, 0, terminal.columns - 1);
    terminal.repaint = false;
  } else {
    frame_changes& c = terminal.changes;
    frame_diff(terminal.shown, terminal.frame, terminal.columns, terminal.rows, term_visible_hint(), &c);
    if (c.scroll.lines != 0)
      term_out_scroll(frame_scroll{c.scroll.top - terminal.view_row, c.scroll.bottom - terminal.view_row, c.scroll.lines});
    for (int i = 0; i < c.span_count; ++i) term_draw_span(c.spans[i].row, c.spans[i].from, c.spans[i].to);
  }
  std::memcpy(terminal.shown, terminal.frame, static_cast<size_t>(terminal.rows) * terminal.columns * 2);
  terminal.hint = {};
  terminal.hint_lost = false;
}

// The cursor where term_set_cursor last asked, on the terminal.
void term_cursor_in_view(int* row, int* col) {
  *row = term_clamp(terminal.cursor_row - terminal.view_row, 0, LINES - 1);
  *col = term_clamp(terminal.cursor_col - terminal.view_col, 0, COLS - 1);
}

// Puts the cursor where term_set_cursor last asked, then writes out the frame.
void term_write_out() {
  int row, col;
  term_cursor_in_view(&row, &col);
  term_out_cursor(row, col);
  term_out_write();
  terminal.pending = false;
}

// Has curses enter the program's screen (its modes, the alternate screen, cleared, the
// cursor shown): on open and after a stop. Frames are written by pc/terminal_output.
void term_enter_screen() {
  int row, col;
  term_cursor_in_view(&row, &col);
  werase(stdscr);
  clearok(curscr, TRUE);
  wmove(stdscr, row, col);
  wnoutrefresh(stdscr);
  doupdate();
  term_out_forget(true);
}

// After a resize: everything of the frame that fits, on a cleared screen, at once.
void term_repaint() {
  terminal.repaint = true;
  terminal.pending = true;
  term_flush();
}

// A change of the frame or the cursor: written at the next flush, or now when the first
// change not yet written is a frame interval old (a flood is drawn as it stands then).
void term_changed() {
  const int64_t now = clock_ms();
  if (!terminal.pending) {
    terminal.pending = true;
    terminal.pending_since = now;
  } else if (now - terminal.pending_since >= TERM_FRAME_MS && !terminal.laying_out) {
    term_flush();
  }
}

// Notes that frame rows [top, bottom] moved `lines` rows up (down when negative) since the
// last write; moves of the same band add up, a move of another band cancels the hint.
void term_note_move(int top, int bottom, int lines) {
  frame_scroll& hint = terminal.hint;
  if (hint.lines == 0 && !terminal.hint_lost) {
    hint = frame_scroll{top, bottom, lines};
  } else if (hint.top == top && hint.bottom == bottom) {
    hint.lines += lines;
    if (hint.lines > MAX_SIDE || hint.lines < -MAX_SIDE) hint.lines = hint.lines > 0 ? MAX_SIDE : -MAX_SIDE;
  } else {
    terminal.hint_lost = true;
  }
}

void term_close_files() {
  if (terminal.in) std::fclose(terminal.in);
  if (terminal.out) std::fclose(terminal.out);
  terminal.in = terminal.out = nullptr;
  fatal_fd = -1;
}

void term_close_at_exit() { term_close(); }

// ---- Job control and resize ----

void term_forget_job_signals() {
  stop_requested = 0;
  continued = 0;
  resized = 0;
}

void term_job_signal(int sig) {
  if (sig == SIGTSTP) stop_requested = 1;
  else if (sig == SIGCONT) continued = 1;
  else resized = 1;
}

// Caught before curses sets up its screen, so that curses installs no handlers of its own for
// them; a wait in ppoll wakes and looks at the flags.
void term_catch_job_signals() {
  term_catch_signals(JOB_SIGNALS, JOB_COUNT, term_job_signal, terminal.previous_job);
  term_forget_job_signals();
}

void term_release_job_signals() { term_release_signals(JOB_SIGNALS, JOB_COUNT, terminal.previous_job); }

// The terminal's size now, taken into curses (LINES, COLS); the frame's geometry stays.
void term_take_size() {
  struct winsize size {};
  if (ioctl(fatal_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
}

// The size curses found (at most 255 x 255) as the frame's geometry, the frame empty at it:
// both frames cleared (only the geometry's cells are ever read, so the rest of the arrays is
// left untouched, and unpaged), nothing requested, no hint, the view at the top left.
void term_take_curses_geometry() {
  terminal.columns = term_clamp(COLS, 1, MAX_SIDE);
  terminal.rows = term_clamp(LINES, 1, MAX_SIDE);
  const size_t bytes = static_cast<size_t>(terminal.rows) * terminal.columns * 2;
  std::memset(terminal.frame, 0, bytes);
  std::memset(terminal.shown, 0, bytes);
  term_take_nothing();
  terminal.hint = {};
  terminal.hint_lost = false;
  terminal.view_row = terminal.view_col = 0;
}

// With a resize hook, the terminal's size (at most 255 x 255) becomes the frame's geometry
// when it differs: the frame starts empty at the new size, the hook lays the screen out for
// it (its requests name cells of the new geometry), and no frame is written until it has
// returned. The caller repaints.
void term_take_geometry() {
  if (terminal.resize_hook == nullptr) return;
  if (term_clamp(COLS, 1, MAX_SIDE) == terminal.columns && term_clamp(LINES, 1, MAX_SIDE) == terminal.rows) return;
  term_take_curses_geometry();
  const int columns = terminal.columns, rows = terminal.rows;
  if (terminal.cursor_row >= rows) terminal.cursor_row = rows - 1;
  if (terminal.cursor_col >= columns) terminal.cursor_col = columns - 1;
  terminal.laying_out = true;
  terminal.resize_hook(static_cast<uint8_t>(columns), static_cast<uint8_t>(rows));
  terminal.laying_out = false;
}

// Gives the terminal back for a stop, as term_close does, keeping the screen to take again.
void term_suspend() {
  if (terminal.suspended) return;
  term_flush();
  term_out_plain();
  fatal_armed = 0;
  term_paste_mode(false);
  endwin();
  std::fflush(terminal.out);
  tcsetattr(fatal_fd, TCSADRAIN, &saved_modes);
  terminal.suspended = true;
}

// Takes the terminal again: curses' next write restores the program's modes and enters the
// alternate screen; everything is drawn anew, whatever the shell left on the screen.
void term_resume() {
  terminal.suspended = false;
  fatal_armed = 1;
  term_take_size();
  term_take_geometry();  // a size it got while stopped
  term_enter_screen();
  term_repaint();
  term_paste_mode(true);
}

// Stops the process as SIGTSTP would have, the terminal already given back; returns once it
// is continued.
void term_stop_self() {
  struct sigaction stop, mine;
  std::memset(&stop, 0, sizeof stop);
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &mine);
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &only, &before);
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
}

}  // namespace

// Takes /dev/tty for the console; -1, with nothing taken, when there is no usable terminal.
int16_t term_open(const uint8_t* shadow, uint8_t* columns, uint8_t* rows) {
  if (terminal.open) {
    *columns = static_cast<uint8_t>(terminal.columns);
    *rows = static_cast<uint8_t>(terminal.rows);
    return 0;
  }
  terminal.failure[0] = '\0';
  terminal.in = std::fopen("/dev/tty", "re");
  terminal.out = std::fopen("/dev/tty", "we");
  // Keys are read without waiting: the one wait (pc/wait) polls for them. The flag is on
  // this open of the terminal only, not on the shell's.
  if (!terminal.in || !terminal.out || fcntl(fileno(terminal.in), F_SETFL, O_NONBLOCK) != 0) {
    char what[128];
    std::snprintf(what, sizeof what, "there is no terminal to draw on (/dev/tty: %s)", std::strerror(errno));
    term_fail(what, false);
    term_close_files();
    return -1;
  }
  fatal_fd = fileno(terminal.out);
  if (tcgetattr(fatal_fd, &saved_modes) != 0 || !term_type_given()) {
    if (terminal.failure[0] == '\0') term_fail("there is no terminal to draw on (/dev/tty is not a terminal)", false);
    term_close_files();
    return -1;
  }
  // Curses draws wide characters only under a UTF-8 character type, chosen when the screen
  // is made; the one the program had comes back when there is no usable terminal.
  char locale_before[128];
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::snprintf(locale_before, sizeof locale_before, "%s", current ? current : "C");
  term_ensure_utf8();
  term_catch_job_signals();
  // The terminal's description is read here, once.
  terminal.screen = newterm(nullptr, terminal.out, terminal.in);
  if (terminal.screen != nullptr) set_term(terminal.screen);
  // The console needs a cursor it can place.
  if (terminal.screen == nullptr) term_fail("is unknown", true);
  else if (term_out_string("cup") == nullptr) term_fail("cannot place the cursor", true);
  if (terminal.failure[0] != '\0') {
    if (terminal.screen != nullptr) {
      tcsetattr(fatal_fd, TCSANOW, &saved_modes);  // newterm set its modes; nothing was written
      delscreen(terminal.screen);
      terminal.screen = nullptr;
    }
    term_release_job_signals();
    std::setlocale(LC_CTYPE, locale_before);
    term_close_files();
    return -1;
  }
  reset_length = 0;
  term_reset_append("rmcup");
  term_reset_append("cnorm");
  term_reset_append("sgr0");
  term_reset_append("rmkx");  // the keypad as the shell expects it, whoever changed it
  term_paste_prepare();
  term_reset_append_text(terminal.paste_off);

  // Raw bytes, no echo, no CR translation; curses reads no keys (no keypad, no meta mode
  // turned on): pc/keyboard decodes them with the key table, filled here from the terminal's
  // description.
  raw();
  noecho();
  nonl();
  keymap_load(term_out_string);
  curs_set(1);

  terminal.shadow = shadow;
  term_take_curses_geometry();
  terminal.repaint = false;
  terminal.cursor_row = terminal.cursor_col = 0;
  terminal.suspended = false;
  *columns = static_cast<uint8_t>(terminal.columns);
  *rows = static_cast<uint8_t>(terminal.rows);

  term_catch_fatal_signals();
  fatal_armed = 1;
  terminal.open = true;
  if (!terminal.exit_registered) {
    std::atexit(term_close_at_exit);
    terminal.exit_registered = true;
  }
  break_set_terminal_restore(term_close);
  // Frames are written from the terminal's description (pc/terminal_output); curses enters
  // the screen now: alternate screen, cleared, cursor shown.
  term_out_prepare(fatal_fd, term_colour_init());
  terminal.can_scroll = term_out_can_scroll();
  term_enter_screen();
  term_paste_mode(true);
  return 0;
}

// Requests shadow cells [first, first + count): taken into the frame, as they stand then,
// when it is written.
void term_update(uint16_t first, uint16_t count, int16_t moved) {
  if (!terminal.open || count == 0) return;
  int total = terminal.columns * terminal.rows;
  int start = first, end = first + count;  // cells [start, end)
  if (start >= total) return;
  if (end > total) end = total;
  if (moved != 0 && start % terminal.columns == 0 && end % terminal.columns == 0)
    term_note_move(start / terminal.columns, end / terminal.columns - 1, moved);
  term_request(start, end);
  term_changed();
}

// Moves the cursor, clipped to the geometry found at open; drawn at the next flush.
void term_set_cursor(uint8_t row, uint8_t column) {
  if (!terminal.open) return;
  terminal.cursor_row = row < terminal.rows ? row : terminal.rows - 1;
  terminal.cursor_col = column < terminal.columns ? column : terminal.columns - 1;
  term_changed();
}

// Writes the frame's changes and the cursor; nothing when nothing changed.
void term_flush() {
  if (!terminal.open || !terminal.pending) return;
  const int64_t began = clock_us();
  term_take_requested();
  term_draw_changes();
  term_write_out();
  // Paced by its cost: the next frame a wait writes comes TERM_FRAME_COST times this one's
  // writing time after it, at most a frame interval, so writing frames takes at most a fifth
  // of a flood's time while a frame after a quiet spell goes out at once.
  const int64_t ended = clock_us();
  const int64_t gap = (ended - began) * TERM_FRAME_COST;
  terminal.next_frame_us = ended + (gap < TERM_FRAME_MS * 1000 ? gap : TERM_FRAME_MS * 1000);
}

int term_flush_due_us() {
  if (!terminal.open || !terminal.pending) return 0;
  const int64_t left = terminal.next_frame_us - clock_us();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Gives the terminal back; does nothing when it is not open.
void term_close() {
  if (!terminal.open) return;
  if (!terminal.suspended) {
    term_flush();
    term_out_plain();
  }
  terminal.open = false;
  fatal_armed = 0;
  if (!terminal.suspended) term_paste_mode(false);  // a stop turned it off already
  curs_set(1);
  endwin();
  std::fflush(terminal.out);
  tcsetattr(fatal_fd, TCSANOW, &saved_modes);
  delscreen(terminal.screen);
  terminal.screen = nullptr;
  term_release_fatal_signals();
  term_release_job_signals();
  term_close_files();
}

void term_set_draw_hook(void (*hook)()) { terminal.draw_hook = hook; }

void term_set_resize_hook(void (*resized)(uint8_t columns, uint8_t rows)) { terminal.resize_hook = resized; }

// curses' beep: the terminal's bell, or a flash of the screen where it has none; written at
// once, before the frame that shows the text it rings for.
void term_bell() {
  if (terminal.open && !terminal.suspended) beep();
}

const char* term_failure() { return terminal.failure[0] != '\0' ? terminal.failure : nullptr; }

const display_backend TERM_BACKEND = {term_open,  term_failure,       term_close, term_update, term_set_cursor,
                                      term_flush, term_set_draw_hook, nullptr,    nullptr,     term_bell,
                                      term_set_resize_hook, term_flush_due_us};

// The descriptor keys arrive on, -1 when closed.
int term_input_fd() { return terminal.open && terminal.in ? fileno(terminal.in) : -1; }

// Up to `room` bytes the terminal has, without waiting.
int term_read_bytes(uint8_t* bytes, int room) {
  if (!terminal.open || room <= 0) return 0;
  for (;;) {
    const ssize_t n = read(fileno(terminal.in), bytes, static_cast<size_t>(room));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return -1;  // the end of the terminal (a hangup), or an error it will not recover from
  }
}

void term_add_job_signals(sigset_t* set) {
  for (int sig : JOB_SIGNALS) sigaddset(set, sig);
}

bool term_signals_pending() { return stop_requested || continued || resized; }

void term_notice_signals() {
  if (!term_signals_pending()) return;
  if (!terminal.open) {
    term_forget_job_signals();
    return;
  }
  if (stop_requested) {
    stop_requested = 0;
    term_suspend();
    term_stop_self();
    continued = 1;
  }
  if (continued) {
    // Also after a SIGSTOP, which gave no chance to give the terminal back: the shell may
    // have set its own modes and written on the screen meanwhile.
    continued = 0;
    resized = 0;
    term_suspend();
    term_resume();
  }
  if (resized) {
    resized = 0;
    term_take_size();
    term_take_geometry();
    term_repaint();
  }
}
