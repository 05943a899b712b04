// The display of the emulated PC: the DOS/V shadow buffer and the colour text memory, the
// geometry the backend found, and the BIOS video services over them. Requests name cells by
// index and go to the backend as they come; the backend runs the console's draw hook before
// it reads the cells.
#include "pc/display.h"

#include <cstring>

#include "pc/terminal.h"

namespace {

struct display_module {
  const display_backend* backend = nullptr;  // null: the terminal
  bool open = false;
  uint8_t columns = 0;
  uint8_t rows = 0;
  void (*draw_hook)() = nullptr;  // the console's, handed to each backend that opens
  void (*resize_hook)() = nullptr;  // the console's: lays it out anew on a new size
  // Bytes at the start of each buffer that may have been written: those of the largest
  // geometry opened or resized to. The rest are as the program started, zero, so an open
  // clears only these (and a first open touches none of the buffers' pages).
  size_t written_bytes = 0;
};

display_module display;
uint8_t shadow_buffer[DISPLAY_MAX_CELLS * 2];  // the DOS/V text shadow buffer
uint8_t text_memory[DISPLAY_MAX_CELLS * 2];    // the colour text memory, B800:0000

const display_backend& display_backend_in_use() {
  return display.backend != nullptr ? *display.backend : TERM_BACKEND;
}

// The buffers may now be written up to the cells of `columns` x `rows`.
void display_note_geometry(uint8_t columns, uint8_t rows) {
  const size_t bytes = static_cast<size_t>(columns) * rows * 2;
  if (bytes > display.written_bytes) display.written_bytes = bytes;
}

// The backend took a new size: the video services answer with it, then the console lays
// itself out for it.
void display_resized(uint8_t columns, uint8_t rows) {
  display_note_geometry(columns, rows);
  display.columns = columns;
  display.rows = rows;
  if (display.resize_hook != nullptr) display.resize_hook();
}

// Tells the open backend whether to take a new size (only with a console hook to call).
void display_pass_resize_hook() {
  const display_backend& backend = display_backend_in_use();
  if (display.open && backend.set_resize_hook != nullptr)
    backend.set_resize_hook(display.resize_hook != nullptr ? display_resized : nullptr);
}

}  // namespace

int16_t display_open() {
  if (display.open) return 0;
  std::memset(shadow_buffer, 0, display.written_bytes);
  std::memset(text_memory, 0, display.written_bytes);
  uint8_t columns = 0;
  uint8_t rows = 0;
  if (display_backend_in_use().open(shadow_buffer, &columns, &rows) != 0) return -1;
  display_note_geometry(columns, rows);
  display.columns = columns;
  display.rows = rows;
  display.open = true;
  display_backend_in_use().set_draw_hook(display.draw_hook);
  display_pass_resize_hook();
  return 0;
}

const char* display_failure() { return display.open ? nullptr : display_backend_in_use().failure(); }

void display_close() {
  if (!display.open) return;
  const display_backend& backend = display_backend_in_use();
  if (backend.set_resize_hook != nullptr) backend.set_resize_hook(nullptr);
  display.open = false;
  backend.close();
}

void display_flush() {
  if (display.open) display_backend_in_use().flush();
}

int display_flush_before_wait() {
  if (!display.open) return -1;
  const display_backend& backend = display_backend_in_use();
  const int due = backend.flush_due_us != nullptr ? backend.flush_due_us() : 0;
  if (due > 0) return due;
  backend.flush();
  return -1;
}

void display_set_draw_hook(void (*hook)()) {
  display.draw_hook = hook;
  if (display.open) display_backend_in_use().set_draw_hook(hook);
}

void display_set_resize_hook(void (*hook)()) {
  display.resize_hook = hook;
  display_pass_resize_hook();
}

void display_use_backend(const display_backend* backend) {
  display_close();
  display.backend = backend;
  display.columns = 0;
  display.rows = 0;
}

uint8_t bios_video_columns() { return display.columns; }

uint8_t* bios_shadow_buffer() {
  const display_backend& backend = display_backend_in_use();
  if (backend.keeps_shadow != nullptr && !backend.keeps_shadow()) return nullptr;
  return shadow_buffer;
}

uint8_t bios_font_rows_minus_one() { return static_cast<uint8_t>(display.rows - 1); }

uint8_t bios_data_rows_minus_one() {
  const display_backend& backend = display_backend_in_use();
  if (backend.data_rows_minus_one != nullptr) return backend.data_rows_minus_one();
  return static_cast<uint8_t>(display.rows - 1);
}

uint8_t* bios_text_memory() { return text_memory; }

void bios_update_screen(uint16_t first, uint16_t count, int16_t moved) {
  if (display.open) display_backend_in_use().update(first, count, moved);
}

void bios_bell() {
  const display_backend& backend = display_backend_in_use();
  if (display.open && backend.bell != nullptr) backend.bell();
}

void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
  // Only page 0 is ever shown; the cursor of another page does not move the visible one.
  if (display.open && page == 0) display_backend_in_use().set_cursor(row, column);
}
