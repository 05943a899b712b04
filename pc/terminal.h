// The terminal under the emulated PC (ncursesw on /dev/tty). The only code that draws on
// the terminal or reads its bytes; used by pc/display, pc/keyboard and pc/wait.
#pragma once
#include <signal.h>

#include <cstdint>

// Takes the terminal: newterm on /dev/tty, alternate screen, colours, raw non-blocking
// input (the key table of pc/keymap filled from its description), cursor shown. `shadow` is the cell array (character, attribute) that
// term_update takes cells from; it must have room for 255 x 255 cells. The geometry found is returned in *columns and *rows (each at most 255).
// Returns 0, or -1 when there is no terminal (nothing is changed then).
int16_t term_open(const uint8_t* shadow, uint8_t* columns, uint8_t* rows);
// The terminal is written by frames: requests change the frame at once, and the frame is
// written when the program is about to wait (term_flush), or by the request that finds the
// first change not yet written this many milliseconds old.
constexpr int TERM_FRAME_MS = 10;

// Takes cells [first, first + count) of the shadow buffer into the frame.
void term_update(uint16_t first, uint16_t count);
// Rows [top, top + count) of the frame moved `lines` rows up (down when negative) since it
// was last written: lets the terminal move their text instead of writing it again. Only a
// hint; the rows still come with term_update.
void term_scroll_hint(uint8_t top, uint8_t count, int16_t lines);
// Moves the frame's cursor; the position is clipped to the screen.
void term_set_cursor(uint8_t row, uint8_t column);
// Writes what changed in the frame, and the cursor, to the terminal now; does nothing when
// nothing changed since the last write.
void term_flush();
// Gives the terminal back after writing the last frame: modes restored, alternate screen
// left, cursor shown.
// Idempotent; also runs from the exit handlers and the fatal-signal path.
void term_close();
// The file descriptor keys arrive on, or -1 when the terminal is not open.
int term_input_fd();
// Up to `room` bytes the terminal has, as typed (UTF-8 text, control bytes, the escape
// sequences of its keys), without waiting: the count, 0 when it has none now, -1 when the
// terminal is gone (hung up).
int term_read_bytes(uint8_t* bytes, int room);

// Job control and resize, while the terminal is taken: SIGTSTP, SIGCONT and SIGWINCH only
// raise flags. Adds the three signals to `set` (the one wait blocks them outside its sleep).
void term_add_job_signals(sigset_t* set);
// True when one of them came and has not been acted on.
bool term_signals_pending();
// Acts on them, in ordinary context: a stop gives the terminal back (modes, main screen,
// cursor), stops the process and, once continued, takes it again and repaints it whole; a
// continue after a stop that could not be caught (SIGSTOP) takes it again and repaints; a
// resize takes the new size and repaints.
void term_notice_signals();
