// The in-memory display backend: a screen of a size the test chooses, every request kept.
#include "tests/support/memory_display.h"

#include "pc/display.h"

namespace {

constexpr int MAX_RECORDS = 8192;

struct memory_display_module {
  uint8_t columns = 80;
  uint8_t rows = 25;
  bool shadow = true;
  bool data_rows_set = false;
  uint8_t data_rows_minus_one = 0;
  const char* open_failure = nullptr;  // every open fails with it when set
  void (*draw_hook)() = nullptr;
  void (*resized)(uint8_t columns, uint8_t rows) = nullptr;  // the display's, when it takes new sizes
  memory_record records[MAX_RECORDS];
  int record_count = 0;
  int pace_us = 0;       // a pending frame is due this long after a wait asks (0: at once)
  bool pending = false;  // an update since the last frame
  int flushes = 0;       // frames since memory_display_use
};

memory_display_module memory;

void memory_record_request(memory_record_kind kind, uint16_t a, uint16_t b, int16_t moved) {
  if (memory.record_count >= MAX_RECORDS) return;
  memory.records[memory.record_count++] = memory_record{kind, a, b, moved};
}

int16_t memory_open(const uint8_t*, uint8_t* columns, uint8_t* rows) {
  if (memory.open_failure != nullptr) return -1;
  *columns = memory.columns;
  *rows = memory.rows;
  memory.record_count = 0;
  return 0;
}

const char* memory_failure() { return memory.open_failure; }

void memory_close() {}

void memory_update(uint16_t first, uint16_t count, int16_t moved) {
  memory_record_request(MEMORY_UPDATE, first, count, moved);
  memory.pending = true;
}

void memory_set_cursor(uint8_t row, uint8_t column) { memory_record_request(MEMORY_CURSOR, row, column, 0); }

// A frame: the shadow buffer brought up to date, as the terminal does before it reads it.
void memory_flush() {
  if (memory.draw_hook != nullptr) memory.draw_hook();
  memory.pending = false;
  ++memory.flushes;
}

int memory_flush_due_us() { return memory.pending ? memory.pace_us : 0; }

void memory_set_draw_hook(void (*hook)()) { memory.draw_hook = hook; }

void memory_bell() { memory_record_request(MEMORY_BELL, 0, 0, 0); }

void memory_set_resize_hook(void (*resized)(uint8_t columns, uint8_t rows)) { memory.resized = resized; }

bool memory_keeps_shadow() { return memory.shadow; }

uint8_t memory_data_rows_minus_one() {
  return memory.data_rows_set ? memory.data_rows_minus_one : static_cast<uint8_t>(memory.rows - 1);
}

const display_backend MEMORY_BACKEND = {memory_open,          memory_failure,      memory_close,
                                        memory_update,        memory_set_cursor,   memory_flush,
                                        memory_set_draw_hook, memory_keeps_shadow, memory_data_rows_minus_one,
                                        memory_bell,          memory_set_resize_hook, memory_flush_due_us};

}  // namespace

void memory_display_use(uint8_t columns, uint8_t rows, bool shadow) {
  display_use_backend(&MEMORY_BACKEND);
  memory.columns = columns;
  memory.rows = rows;
  memory.shadow = shadow;
  memory.data_rows_set = false;
  memory.open_failure = nullptr;
  memory.resized = nullptr;  // the display passes its own at the next open
  memory.record_count = 0;
  memory.pace_us = 0;
  memory.pending = false;
  memory.flushes = 0;
}

void memory_display_pace(int due_us) { memory.pace_us = due_us; }

int memory_display_flushes() { return memory.flushes; }

void memory_display_fail_open(const char* why) { memory.open_failure = why; }

bool memory_display_resize(uint8_t columns, uint8_t rows) {
  memory.columns = columns;
  memory.rows = rows;
  if (memory.resized == nullptr) return false;
  memory.resized(columns, rows);
  return true;
}

void memory_display_set_data_rows(uint8_t rows_minus_one) {
  memory.data_rows_set = true;
  memory.data_rows_minus_one = rows_minus_one;
}

int memory_display_records(const memory_record** records) {
  *records = memory.records;
  return memory.record_count;
}

void memory_display_clear() { memory.record_count = 0; }
