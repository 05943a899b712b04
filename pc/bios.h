// The console's view of the emulated PC, with pc/dos.h: the BIOS video services and the
// display's own services beside them (pc/display.cpp implements both, where the shadow
// buffer lives), the BIOS keyboard services over the key queue and the teletype (pc/bios.cpp).
#pragma once
#include <cstdint>

#include "pc/cells.h"
#include "pc/keys.h"

// ---- The display's own services (a PC's BIOS has none) ----

// Takes the display for the console: the terminal on /dev/tty unless a test installed
// another backend. Returns 0, or -1 when there is nothing to draw on (display_failure says
// why). The buffers are cleared.
int16_t display_open();
// Why the last display_open failed, one line for the user (no line end), such as
// `the terminal type "bogus" is unknown (TERM)`; null when the display is open or did not
// fail.
const char* display_failure();
// Gives the display back (terminal modes, main screen, cursor). Safe to call when closed.
void display_close();
// Frames are written when the program is about to wait: this writes the changes not yet
// shown now. Does nothing when none are pending.
void display_flush();
// The program is about to wait: the pending frame is written now (display_flush), or, when the
// display paces its frames, the microseconds after which it is to be written, which the wait
// is to sleep at most (-1: written, nothing due).
int display_flush_before_wait();
// Registers the procedure that brings the shadow buffer up to date (drawing left until it is
// looked at): the display calls it before the buffer's cells are read, that is before a
// frame is written. It only writes cells and makes no request. Null: none.
void display_set_draw_hook(void (*hook)());
// Registers the procedure that lays the console out anew on a display of a new size. With
// one registered, a display whose size changes (the terminal's, when it is resized) takes
// the new size, at most 255 x 255, and calls it in ordinary context (never from a signal
// handler), the video services already answering with the new geometry and the cells of the
// buffer the console draws into laid out for it; the whole screen is shown once it returns.
// Null (the default): the display keeps the size it found at open, and a resize only
// repaints what it shows.
void display_set_resize_hook(void (*hook)());

// ---- Video services (INT 10h) ----

// AH=0Fh: columns of the current text mode (1..255); 0 before the display is open.
uint8_t bios_video_columns();
// AH=FEh: the DOS/V text shadow buffer, or nullptr when the display keeps none.
uint8_t* bios_shadow_buffer();
// AX=1130h BH=01h: the font information's DL, rows - 1.
uint8_t bios_font_rows_minus_one();
// BIOS data area byte 0040:0084: rows - 1.
uint8_t bios_data_rows_minus_one();
// The colour text memory at B800:0000.
uint8_t* bios_text_memory();
// AH=FFh: shows `count` cells from cell `first` (row * columns + column) of the buffer the
// console draws into, as they stand when the display writes its next frame. `moved`: those
// cells are whole rows whose text moved that many rows up (down when negative) since they
// were last shown, so that a terminal can move the text instead of drawing it again; 0 when
// nothing moved. A hint only: the cells are shown whatever it says.
void bios_update_screen(uint16_t first, uint16_t count, int16_t moved);
// AH=02h: moves the cursor of display page `page`; only page 0 is shown.
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column);
// AH=0Eh with AL=07h, the teletype's bell, rung by the open display: the terminal's bell, or
// a flash of its screen where it has none. Nothing when the display is closed.
void bios_bell();
// AH=0Eh, the teletype: writes a text straight to the terminal (/dev/tty), bypassing the
// standard streams; standard error when there is no terminal.
void bios_teletype(const char* text);

// ---- Keyboard services (INT 16h) ----

// AH=01h: the next key without taking it; false when none is waiting.
bool bios_key_peek(pc_key* key);
// AH=00h: takes the next key; 0 when none is waiting (the PC would wait).
pc_key bios_key_read();
