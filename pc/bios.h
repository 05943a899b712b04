// BIOS services of the emulated PC, as the console calls them: the video services over the
// display (pc/display), the keyboard services over the key queue (pc/keyboard) and the
// teletype for the stack's own messages.
#pragma once
#include <cstdint>

#include "pc/keys.h"

// INT 10h AH=0Fh: columns of the current text mode (1..255).
uint8_t bios_video_columns();
// INT 10h AH=FEh: the DOS/V text shadow buffer, or nullptr when the display keeps none.
uint8_t* bios_shadow_buffer();
// INT 10h AX=1130h BH=01h: the font information's DL, rows - 1.
uint8_t bios_font_rows_minus_one();
// BIOS data area byte 0040:0084: rows - 1.
uint8_t bios_data_rows_minus_one();
// The colour text memory at B800:0000.
uint8_t* bios_text_memory();
// INT 10h AH=FFh: shows `count` cells starting at `first`, a cell of the shadow buffer.
// A display without a shadow buffer ignores the request (its memory shows at once).
void bios_update_screen(const uint8_t* first, uint16_t count);
// The display's scroll hint (its own service; a PC's BIOS has none): the `row_count` whole
// rows from `first`, a row's first cell in the shadow buffer, moved `lines` rows up (down
// when negative) since they were last shown, so that a terminal moves their text instead of
// drawing it again. Only a hint: the rows are still shown by bios_update_screen.
void bios_scroll_hint(const uint8_t* first, uint8_t row_count, int16_t lines);
// INT 10h AH=02h: moves the cursor of display page `page`; only page 0 is shown.
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column);
// INT 10h AH=0Eh, the teletype: writes a text straight to the terminal (/dev/tty), bypassing
// the standard streams; standard error when there is no terminal.
void bios_teletype(const char* text);

// INT 16h AH=01h: the next key without taking it; false when none is waiting.
bool bios_key_peek(pc_key* key);
// INT 16h AH=00h: takes the next key; 0 when none is waiting (the PC would wait).
pc_key bios_key_read();
