// The message history: a ring of screen-wide lines on the far heap, the window of
// history_rows rows that shows part of it, appending texts and scrolling back and forth.
// Appends and scrolls change the ring and ask for the rows to be shown; the rows are drawn
// into the shadow buffer only when the display is about to read it (the draw hook), so a
// flood costs a ring append per piece and one window's drawing per frame.
#include "console/history.h"

#include <cstring>

#include "console/log.h"
#include "console/video.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "text/cp932.h"
#include "text/render.h"

namespace {

constexpr int16_t TEXT_LIMIT = 32767;  // longest text stored (length as signed 16-bit)

struct history_module {
  uint8_t* ring = nullptr;  // capacity slots of HISTORY_LINE bytes
  int16_t capacity = HISTORY_CAPACITY;
  int16_t head = 0;         // slot the next line goes to; the oldest once wrapped
  int16_t top = 0;          // slot shown on screen row 1
  int16_t first_lap = 1;    // 1 until head first wraps to slot 0
  bool stale = false;       // the window's rows in the shadow buffer lag behind the ring
};

history_module history;

// Slot arithmetic modulo the capacity, always 0..capacity-1.
int16_t history_wrap(int value) {
  const int c = history.capacity;
  return static_cast<int16_t>(((value % c) + c) % c);
}

uint8_t* history_line(int16_t slot) { return history.ring + slot * HISTORY_LINE; }

// Window position of a slot: its distance below the slot on the first history row.
int16_t history_position(int16_t slot) { return history_wrap(slot - history.top); }

// The newest line is on the last history row, or the wrapped ring's window begins with the
// oldest line: new lines then move the window along.
bool history_following() {
  if (history_wrap(history.top + console.history_rows) == history.head) return true;
  return history.first_lap == 0 && history.top == history.head;
}

// Draws one slot on one screen row: its bytes as characters, all in the text attribute.
void history_draw(int16_t slot, int16_t row) {
  const uint8_t* line = history_line(slot);
  uint8_t* cell = video_cell(row, 0);
  for (int16_t k = 0; k < console.screen_columns; ++k, cell += 2) {
    cell[0] = line[k];
    cell[1] = TEXT_ATTR;
  }
}

// Draws window positions [first, first + count) on their rows.
void history_draw_slots(int16_t first, int16_t count) {
  for (int16_t p = first; p < first + count; ++p) history_draw(history_wrap(history.top + p), p + 1);
}

// The display is about to read the shadow buffer: the window's rows drawn from the ring,
// when it changed since they were last drawn. Every row shows the slot at its window
// position, as drawing each change at once would leave it.
void history_draw_window() {
  if (!history.stale || history.ring == nullptr) return;
  history.stale = false;
  history_draw_slots(0, console.history_rows);
}

// Rows [first_row, first_row + count) of the window show other slots or other bytes: asked
// for (their text moved `moved` rows), drawn before the display reads them.
void history_show_rows(int16_t first_row, int16_t count, int16_t moved) {
  if (count <= 0) return;
  history.stale = true;
  video_refresh(first_row, count, moved);
}

}  // namespace

int16_t history_open() {
  history_close();
  const int16_t needed = static_cast<int16_t>(console.history_rows + 1);
  history.capacity = needed > HISTORY_CAPACITY ? needed : HISTORY_CAPACITY;
  const size_t bytes = static_cast<size_t>(history.capacity) * HISTORY_LINE;
  history.ring = static_cast<uint8_t*>(dos_far_alloc(bytes));
  if (history.ring == nullptr) return -1;
  std::memset(history.ring, 0, bytes);
  history.head = 0;
  history.top = 0;
  history.first_lap = 1;
  // The window's rows are as the console start cleared them: empty, as the ring's slots.
  history.stale = false;
  display_set_draw_hook(history_draw_window);
  return 0;
}

void history_close() {
  if (history.ring == nullptr) return;
  display_set_draw_hook(nullptr);
  dos_far_free(history.ring);
  history.ring = nullptr;
}

void history_append(const char* text) {
  log_text(text);  // the conversation log (console/log.h): every text the history is given
  // Without a column there is nothing to cut a line to (and the cut would never advance).
  if (text == nullptr || history.ring == nullptr || console.screen_columns <= 0) return;
  // The length is a signed 16-bit count: a longer text counts as negative and adds no line.
  const size_t length = strnlen(text, TEXT_LIMIT + 1);
  int remaining = length > static_cast<size_t>(TEXT_LIMIT) ? 0 : static_cast<int>(length);
  const int16_t old_head = history.head;
  const bool following = history_following();
  const int16_t columns = console.screen_columns;

  int pieces = 0;
  const uint8_t* piece = reinterpret_cast<const uint8_t*>(text);
  while (remaining > 0) {
    uint8_t* line = history_line(history.head);
    if (following) history.top = history_wrap(history.top + 1);
    history.head = history_wrap(history.head + 1);
    if (history.head == 0) history.first_lap = 0;
    const int length = render_piece_length(piece, remaining, columns);
    std::memset(line, 0, HISTORY_LINE);
    std::memcpy(line, piece, static_cast<size_t>(length));
    remaining -= length;
    piece += length;
    ++pieces;
  }

  const int16_t rows = console.history_rows;
  if (following) {
    // Moved on by as many lines as were stored: those are the fresh rows at the bottom.
    if (pieces > 0) history_show_rows(1, rows, static_cast<int16_t>(pieces < rows ? pieces : rows));
    else history_redraw();
    return;
  }
  if (pieces == 0) return;
  const int h = history_position(old_head);
  if (h < rows && h + pieces > rows) {
    // Begins inside the window and runs past its last row: the window moves on until the
    // newest line is on the last history row, and follows from then on.
    const int moved = h + pieces - rows;
    history.top = history_wrap(history.top + moved);
    history_show_rows(1, rows, static_cast<int16_t>(moved < rows ? moved : rows));
  } else if (h + pieces > history.capacity) {
    // The text ran round the ring into slots the window shows: show what they hold now.
    history_redraw();
  } else if (h + pieces <= rows) {
    history_show_rows(static_cast<int16_t>(h + 1), static_cast<int16_t>(pieces), 0);
  }
  // Otherwise the new lines lie below the window and show once it is moved down to them.
}

void history_redraw() {
  if (history.ring == nullptr) return;
  history_show_rows(1, console.history_rows, 0);
}

void history_scroll(int16_t n) {
  if (history.ring == nullptr) return;
  int16_t moved = 0;  // lines the window moved, towards newer ones when positive
  for (int i = 0; i < n; ++i, ++moved) {
    if (history_wrap(history.top + console.history_rows) == history.head) break;
    history.top = history_wrap(history.top + 1);
  }
  for (int i = 0; i > n; --i, --moved) {
    if (history.first_lap == 1 && history.top == 0) break;
    if (history.top == history.head) break;
    history.top = history_wrap(history.top - 1);
  }
  history_show_rows(1, console.history_rows, moved);
}

int16_t history_capacity() { return history.capacity; }
int16_t history_head() { return history.head; }
int16_t history_top() { return history.top; }
int16_t history_first_lap() { return history.first_lap; }

const uint8_t* history_slot(int16_t slot) {
  if (history.ring == nullptr || slot < 0 || slot >= history.capacity) return nullptr;
  return history_line(slot);
}
