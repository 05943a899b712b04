// The display of the emulated PC: the DOS/V shadow buffer and the colour text memory, drawn
// by the terminal or kept in memory for tests.
#include "pc/display.h"

#include <cstring>

#include "pc/terminal.h"

namespace {

constexpr int MAX_CELLS = DISPLAY_MAX_SIDE * DISPLAY_MAX_SIDE;  // cells either buffer holds
constexpr int MAX_RECORDS = 8192;                    // requests kept for a test

enum display_backend : uint8_t { BACKEND_TERMINAL, BACKEND_MEMORY };

struct display_module {
  display_backend backend = BACKEND_TERMINAL;
  bool memory_shadow = true;      // memory display: DOS/V path (true) or B800 path
  bool data_rows_set = false;     // memory display: BIOS data byte given by a test
  uint8_t data_rows_minus_one = 0;
  bool open = false;
  uint8_t columns = 0;
  uint8_t rows = 0;
  display_record records[MAX_RECORDS];
  int record_count = 0;
};

display_module display;
uint8_t shadow_buffer[MAX_CELLS * 2];  // the DOS/V text shadow buffer
uint8_t text_memory[MAX_CELLS * 2];    // stands for B800:0000

void display_record_request(display_record_kind kind, uint16_t a, uint16_t b, int16_t lines = 0) {
  if (display.record_count >= MAX_RECORDS) return;
  display.records[display.record_count++] = display_record{kind, a, b, lines};
}

// Cell index of `first` in whichever buffer it points into; -1 when it points into neither.
int display_cell_index(const uint8_t* first) {
  const auto inside = [first](const uint8_t* base) {
    return first >= base && first < base + sizeof shadow_buffer;
  };
  if (inside(shadow_buffer)) return static_cast<int>((first - shadow_buffer) / 2);
  if (inside(text_memory)) return static_cast<int>((first - text_memory) / 2);
  return -1;
}

}  // namespace

int16_t display_open() {
  if (display.open) return 0;
  std::memset(shadow_buffer, 0, sizeof shadow_buffer);
  std::memset(text_memory, 0, sizeof text_memory);
  if (display.backend == BACKEND_TERMINAL) {
    uint8_t columns = 0;
    uint8_t rows = 0;
    if (term_open(shadow_buffer, &columns, &rows) != 0) return -1;
    display.columns = columns;
    display.rows = rows;
  }
  display.record_count = 0;
  display.open = true;
  return 0;
}

void display_close() {
  if (!display.open) return;
  display.open = false;
  if (display.backend == BACKEND_TERMINAL) term_close();
}

uint8_t display_columns() { return display.columns; }

uint8_t display_rows() { return display.rows; }

uint8_t* display_shadow_buffer() {
  if (display.backend == BACKEND_MEMORY && !display.memory_shadow) return nullptr;
  return shadow_buffer;
}

uint8_t display_data_rows_minus_one() {
  if (display.backend == BACKEND_MEMORY && display.data_rows_set) return display.data_rows_minus_one;
  return static_cast<uint8_t>(display.rows - 1);
}

uint8_t* display_text_memory() { return text_memory; }

void display_update(const uint8_t* first, uint16_t count) {
  if (!display.open) return;
  const int index = display_cell_index(first);
  if (index < 0) return;
  if (display.backend == BACKEND_MEMORY) {
    display_record_request(DISPLAY_UPDATE, static_cast<uint16_t>(index), count);
    return;
  }
  // The terminal draws the shadow buffer only; clip the request to the screen.
  const int cells = display.columns * display.rows;
  if (index >= cells || count == 0) return;
  const int shown = count < cells - index ? count : cells - index;
  term_update(static_cast<uint16_t>(index), static_cast<uint16_t>(shown));
}

void display_scroll_hint(const uint8_t* first, uint16_t row_count, int16_t lines) {
  if (!display.open) return;
  const int index = display_cell_index(first);
  if (index < 0) return;
  if (display.backend == BACKEND_MEMORY) {
    display_record_request(DISPLAY_SCROLL, static_cast<uint16_t>(index), row_count, lines);
    return;
  }
  const int top = index / display.columns;
  if (index % display.columns != 0 || top >= display.rows || row_count == 0) return;
  const int count = row_count < display.rows - top ? row_count : display.rows - top;
  term_scroll_hint(static_cast<uint8_t>(top), static_cast<uint8_t>(count), lines);
}

void display_set_cursor(uint8_t row, uint8_t column) {
  if (!display.open) return;
  if (display.backend == BACKEND_MEMORY) {
    display_record_request(DISPLAY_CURSOR, row, column);
    return;
  }
  term_set_cursor(row, column);
}

void display_flush() {
  if (display.open && display.backend == BACKEND_TERMINAL) term_flush();
}

void display_use_memory(uint8_t columns, uint8_t rows, bool shadow) {
  display_close();
  display.backend = BACKEND_MEMORY;
  display.memory_shadow = shadow;
  display.data_rows_set = false;
  display.columns = columns;
  display.rows = rows;
  display.record_count = 0;
}

void display_use_terminal() {
  display_close();
  display.backend = BACKEND_TERMINAL;
  display.data_rows_set = false;
  display.columns = 0;
  display.rows = 0;
  display.record_count = 0;
}

void display_set_data_rows(uint8_t rows_minus_one) {
  display.data_rows_set = true;
  display.data_rows_minus_one = rows_minus_one;
}

int display_records(const display_record** records) {
  *records = display.records;
  return display.record_count;
}

void display_clear_records() { display.record_count = 0; }
