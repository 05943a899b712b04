// The terminal under the emulated PC (ncursesw on /dev/tty). The only code that draws on
// the terminal or reads its bytes; used by pc/display (as its backend), pc/keyboard and pc/wait.
#pragma once
#include <signal.h>

#include <cstdint>

#include "pc/display_backend.h"

// Takes the terminal: newterm on /dev/tty, alternate screen, colours, raw non-blocking
// input (the key table of pc/keymap filled from its description), cursor shown; with
// `paste = ask`, bracketed paste (off again whenever the terminal is given back). `shadow` is
// the cell array (character, attribute) that term_update takes cells from; it must have room
// for DISPLAY_MAX_CELLS cells. The geometry found is returned in *columns and *rows (each at
// most 255). Returns 0, or -1 when there is no usable terminal (nothing is changed then): no
// /dev/tty, TERM unset or empty, a terminal type terminfo does not know or one that cannot
// place the cursor (dumb).
int16_t term_open(const uint8_t* shadow, uint8_t* columns, uint8_t* rows);
// Why the last term_open failed, one line for the user without a line end, such as
// `the terminal type "bogus" is unknown (TERM)`; null when it did not fail.
const char* term_failure();
// The terminal is written by frames: requests are noted at once, and the frame is written
// when the program is about to wait (term_flush), or by the request that finds the first
// change not yet written this many milliseconds old.
constexpr int TERM_FRAME_MS = 10;
// A wait writes the pending frame at once, unless the last frame was written less than this
// many times its own writing time ago (and less than TERM_FRAME_MS): then when that is over.
constexpr int TERM_FRAME_COST = 4;

// Requests cells [first, first + count) of the shadow buffer: they are taken into the frame
// as they stand when it is written (after the draw hook has run). `moved`: when they are
// whole rows, their text moved that many rows up (down when negative) since the frame was
// last written, which lets the terminal move it instead of writing it again; moves of the
// same rows before a write add up, moves of different rows cancel the hint. Only a hint:
// the cells are taken whatever it says.
void term_update(uint16_t first, uint16_t count, int16_t moved = 0);
// The procedure to run before the shadow buffer is read (a frame is written): it draws what
// was left undrawn, writing cells only. Null: none.
void term_set_draw_hook(void (*hook)());
// With `resized` set, a resize makes the terminal's new size (at most 255 x 255) the
// geometry and calls `resized` with it before the frame is repainted; null (the default): the
// geometry found at open is kept and a resize only repaints.
void term_set_resize_hook(void (*resized)(uint8_t columns, uint8_t rows));
// Moves the frame's cursor; the position is clipped to the screen.
void term_set_cursor(uint8_t row, uint8_t column);
// Rings the terminal's bell, or flashes its screen where it has none; nothing while the
// terminal is not taken.
void term_bell();
// Writes what changed in the frame, and the cursor, to the terminal now; does nothing when
// nothing changed since the last write.
void term_flush();
// Microseconds before a wait is to write the pending frame (term_flush), 0 for now.
int term_flush_due_us();
// Gives the terminal back after writing the last frame: modes restored, alternate screen
// left, cursor shown.
// Idempotent; also runs from the exit handlers and the fatal-signal path.
void term_close();
// The terminal as the display's backend: the procedures above.
extern const display_backend TERM_BACKEND;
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
// resize takes the new size (and, with a resize hook, the new geometry) and repaints.
void term_notice_signals();
