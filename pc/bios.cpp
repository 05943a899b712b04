// BIOS services of the emulated PC: each one the display's, the keyboard's or the terminal's
// answer to the interrupt the console would make on a PC.
#include "pc/bios.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "pc/display.h"
#include "pc/keyboard.h"

namespace {

void write_all(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

uint8_t bios_video_columns() { return display_columns(); }

uint8_t* bios_shadow_buffer() { return display_shadow_buffer(); }

uint8_t bios_font_rows_minus_one() { return static_cast<uint8_t>(display_rows() - 1); }

uint8_t bios_data_rows_minus_one() { return display_data_rows_minus_one(); }

uint8_t* bios_text_memory() { return display_text_memory(); }

void bios_update_screen(const uint8_t* first, uint16_t count) { display_update(first, count); }

void bios_scroll_hint(const uint8_t* first, uint8_t row_count, int16_t lines) {
  display_scroll_hint(first, row_count, lines);
}

void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
  // Only page 0 is ever shown; the cursor of another page does not move the visible one.
  if (page == 0) display_set_cursor(row, column);
}

void bios_teletype(const char* text) {
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    write_all(STDERR_FILENO, text, std::strlen(text));
    return;
  }
  write_all(fd, text, std::strlen(text));
  close(fd);
}

bool bios_key_peek(pc_key* key) { return keyboard_peek(key); }

pc_key bios_key_read() { return keyboard_take(); }
