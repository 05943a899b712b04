// Fuzz target for the whole receive chain: bytes from the server, fed in pieces, gathered into
// frames, turned into history lines by the server message table, drawn in the history window
// of the in-memory display (drawn when it shows a frame), and rendered into the glyphs the
// terminal would draw.
//
// Input: 1 byte of columns (1..255), 1 byte of rows (4..60; bit 7: the colour text memory
// instead of the shadow buffer), 1 byte picking the pieces, the scrolling and the settings
// (bit 6: highlight, colours and the bell for every text, the nickname "a"; bit 7:
// timestamps, the marker and a deeper ring), 1 byte of seed (bit 0: resize = relayout),
// then the bytes from the server. The history window is scrolled now and then after a
// frame, as the user's keys would; with relayout the screen is also resized now and then,
// to any size from 1 x 1 to 255 x 80, and laid out anew.
// Checked after every frame and every scroll: the window's rows are the ring's slots from
// the top, each cell in the attribute its slot's style gives it, every refresh asks for
// whole rows on the screen, and the status row shows the marker's count (or nothing). At
// the end: every row of the screen and every slot renders into glyphs that tile the row and
// are all printable, rows of plain ASCII show as they came, the title row, the input row and
// (without the marker) the row below it are as the screen was opened or last laid out, the
// cursor was never moved but by a relayout (onto the input row), and every slot holds a
// piece of at most a row (one character on a one-column screen; while there is no history
// row, texts wait as they were cut) and zero bytes past it. Each relayout asks for whole
// rows of the new screen only.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "chat/frame_scan.h"
#include "chat/messages.h"
#include "console/history.h"
#include "console/screen.h"
#include "console/status.h"
#include "console/video.h"
#include "pc/bios.h"
#include "settings/settings.h"
#include "text/cp932.h"
#include "tests/support/memory_display.h"
#include "text/render.h"

// The checks run after every frame: kept out of the coverage the fuzzer steers by, which
// they would only slow down.
#define CHECKER __attribute__((no_sanitize("coverage")))

namespace {

constexpr int MIN_ROWS = 4;
constexpr int MAX_ROWS = 60;

[[noreturn]] void fail(const char* what, int row, int column) {
  std::fprintf(stderr, "receive_fuzz: %s (row %d, column %d)\n", what, row, column);
  std::abort();
}

void check(bool ok, const char* what, int row = -1, int column = -1) {
  if (!ok) fail(what, row, column);
}

// Picks the sizes of the pieces the stream arrives in, and the scrolls between them.
struct chooser {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// The status row: the marker's "-- N new --" (cut to the row) while texts arrived out of
// view, else empty in the text attribute.
CHECKER void check_status_row() {
  const int16_t row = static_cast<int16_t>(console.screen_rows - 1);
  if (row <= console.input_row) return;  // a screen too small for one
  char marker[32] = "";
  const int32_t unseen = history_unseen();
  check(unseen >= 0, "the marker counts fewer than no texts", row);
  if (unseen > HISTORY_MARKER_MAX) std::snprintf(marker, sizeof marker, "-- %d+ new --", HISTORY_MARKER_MAX);
  else if (unseen > 0) std::snprintf(marker, sizeof marker, "-- %d new --", static_cast<int>(unseen));
  const int length = static_cast<int>(std::strlen(marker));
  for (int16_t k = 0; k < console.screen_columns; ++k) {
    const uint8_t* cell = video_cell(row, k);
    check(cell[0] == (k < length ? static_cast<uint8_t>(marker[k]) : 0), "the status row is not the marker", row, k);
    check(cell[1] == (length > 0 ? BAR_ATTR : TEXT_ATTR), "the status row's attribute", row, k);
  }
}

// Each window row shows the slot at (top + r - 1) mod capacity, each cell in the attribute
// of its slot's style (the span's within the span), in the frame the display shows next.
CHECKER void check_window() {
  display_flush();
  const int16_t capacity = history_capacity();
  const int16_t top = history_top();
  check(top >= 0 && top < capacity, "history top outside the ring");
  check(history_head() >= 0 && history_head() < capacity, "history head outside the ring");
  for (int16_t r = 1; r <= console.history_rows; ++r) {
    const int16_t s = static_cast<int16_t>((top + r - 1) % capacity);
    const uint8_t* slot = history_slot(s);
    const history_slot_style* style = history_style_of(s);
    check(style->span_from + style->span_length <= console.screen_columns || style->span_length == 0 ||
              console.screen_columns == 1,
          "a span past the row's end", r);
    for (int16_t k = 0; k < console.screen_columns; ++k) {
      const uint8_t* cell = video_cell(r, k);
      const bool in_span = k >= style->span_from && k < style->span_from + style->span_length;
      check(cell[0] == slot[k], "a window row differs from its slot", r, k);
      const uint8_t attr = in_span ? style->span_attr : slot[k] != 0 ? style->attr : TEXT_ATTR;
      check(cell[1] == attr, "a window cell not in its style", r, k);
    }
  }
  if (settings().marker) check_status_row();
}

// Every request the display saw since the last look: whole rows on the screen, no cursor.
CHECKER void check_requests() {
  const memory_record* records = nullptr;
  const int count = memory_display_records(&records);
  const int columns = console.screen_columns;
  const int cells = columns * console.screen_rows;
  for (int i = 0; i < count; ++i) {
    check(records[i].kind != MEMORY_CURSOR, "the receive chain moved the cursor");
    if (records[i].kind == MEMORY_BELL) {
      check(settings().bell != BELL_OFF, "a bell without the setting");
      continue;
    }
    if (records[i].moved != 0) {
      // The window said it moved: its own rows only (a move by its height or more is one
      // the display writes afresh).
      const int first_row = records[i].a / columns, band = records[i].b / columns;
      check(records[i].a % columns == 0 && first_row == 1 && band == console.history_rows,
            "rows moved outside the history window", first_row);
    }
    const int first = records[i].a, n = records[i].b;
    check(first % columns == 0 && n % columns == 0, "a refresh of part of a row", first / columns);
    check(first + n <= cells, "a refresh past the screen's last row", first / columns);
    if (!settings().marker) check(first + n <= console.input_row * columns, "a refresh below the window", first / columns);
  }
  memory_display_clear();
}

// One row of cells rendered: glyph widths tile it, every glyph is printable at its width and
// carries its cell's attribute (each row here has one attribute throughout, so the blank
// after a pair drawn one column wide carries its own cell's too); a row without bytes from
// 0x80 up shows each byte as it is (a printable character, or its substitute). Rendering is
// pure, so a row the same as the one checked before it is not rendered again.
CHECKER void check_rendered(const uint8_t* cells, int columns, int row) {
  static uint8_t last[DISPLAY_MAX_SIDE * 2];
  static int last_columns = 0;
  const size_t row_bytes = static_cast<size_t>(columns) * 2;
  if (columns == last_columns && std::memcmp(cells, last, row_bytes) == 0) return;
  std::memcpy(last, cells, row_bytes);
  last_columns = columns;
  static render_glyph glyphs[DISPLAY_MAX_SIDE];
  render_row(cells, columns, glyphs);
  bool ascii = true;
  for (int k = 0; k < columns; ++k) ascii = ascii && cells[k * 2] < 0x80;
  int col = 0;
  while (col < columns) {
    const render_glyph& g = glyphs[col];
    check(g.width == 1 || g.width == 2, "a glyph neither 1 nor 2 columns where one starts", row, col);
    check(col + g.width <= columns, "a glyph runs past the row", row, col);
    check(g.attr == cells[col * 2 + 1], "a glyph without its cell's attribute", row, col);
    const char32_t c = g.ch;
    check(c >= 0x20 && !(c >= 0x7F && c < 0xA0), "a control character reaches the terminal", row, col);
    check(c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF), "not a Unicode scalar value", row, col);
    check(wcwidth(static_cast<wchar_t>(c)) == g.width, "a glyph the terminal draws at another width", row, col);
    if (g.width == 2) check(glyphs[col + 1].width == 0, "a double-width glyph without its right half", row, col);
    if (ascii) {
      const uint8_t b = cells[col * 2];
      const char32_t single = cp932_single(b);
      const char32_t want = b == 0 ? U' ' : single != 0 ? single : render_substitute(b);
      check(g.width == 1 && c == want, "a plain ASCII byte not shown as it came", row, col);
    }
    col += g.width;
  }
  check(col == columns, "glyph widths do not add up to the row", row, col);
}

// The title row and the rows from the input row down (but the marker's status row), as
// screen_open left them.
CHECKER std::vector<uint8_t> fixed_rows() {
  std::vector<uint8_t> bytes;
  const size_t row_bytes = static_cast<size_t>(console.screen_columns) * 2;
  for (int16_t r = 0; r < console.screen_rows; ++r) {
    if (r > 0 && r < console.input_row) continue;
    if (settings().marker && r == console.screen_rows - 1 && r > console.input_row) continue;
    const uint8_t* cell = video_cell(r, 0);
    bytes.insert(bytes.end(), cell, cell + row_bytes);
  }
  return bytes;
}

CHECKER void check_end(const std::vector<uint8_t>& fixed) {
  check_window();
  check_requests();
  check(fixed_rows() == fixed, "the title row, the input row or the row below it was written");
  const int columns = console.screen_columns;
  for (int16_t r = 0; r < console.screen_rows; ++r) check_rendered(video_cell(r, 0), columns, r);
  // Every slot outside the window too, as a window row would show it; nothing stored past
  // its piece.
  static uint8_t cells[DISPLAY_MAX_SIDE * 2];
  const int16_t capacity = history_capacity();
  for (int16_t s = 0; s < capacity; ++s) {
    const uint8_t* slot = history_slot(s);
    // A piece is at most a row wide, or one double-byte character on a one-column screen.
    const int piece = static_cast<int>(strnlen(reinterpret_cast<const char*>(slot), HISTORY_LINE));
    check(piece <= columns || (piece == 2 && render_next(slot[0], slot[1]).bytes == 2) || console.history_rows <= 0,
          "a piece wider than a row", s);
    for (int k = piece; k < HISTORY_LINE; ++k) check(slot[k] == 0, "a slot holds bytes past its piece", s, k);
    if ((s - history_top() + capacity) % capacity < console.history_rows) continue;  // rendered above
    for (int k = 0; k < columns; ++k) {
      cells[k * 2] = slot[k];
      cells[k * 2 + 1] = TEXT_ATTR;
    }
    check_rendered(cells, columns, -1 - s);
  }
}

// A relayout's requests: whole rows of the new screen, the cursor on the input row.
CHECKER void check_relayout_requests() {
  const memory_record* records = nullptr;
  const int count = memory_display_records(&records);
  const int columns = console.screen_columns;
  for (int i = 0; i < count; ++i) {
    if (records[i].kind == MEMORY_CURSOR) {
      check(records[i].a == console.input_row, "a relayout put the cursor off the input row", records[i].a);
      continue;
    }
    check(records[i].kind == MEMORY_UPDATE, "a relayout rang the bell");
    check(records[i].a % columns == 0 && records[i].b % columns == 0, "a relayout's refresh of part of a row");
    check(records[i].a + records[i].b <= columns * console.screen_rows, "a relayout's refresh past the screen");
  }
  memory_display_clear();
}

// A scroll as the editor's Up, Down, PgUp and PgDn keys make, or a longer one; with
// relayout, now and then a new size instead.
void scroll_some(chooser* choose, std::vector<uint8_t>* fixed) {
  const uint32_t pick = choose->next() % (settings().resize == RESIZE_RELAYOUT ? 8 : 6);
  if (pick >= 6) {
    const uint8_t columns = static_cast<uint8_t>(1 + choose->next() % 255);
    const uint8_t rows = static_cast<uint8_t>(1 + choose->next() % 80);
    check(memory_display_resize(columns, rows), "no relayout with the setting");
    check(console.screen_columns == columns && console.screen_rows == rows, "the relayout took another geometry");
    check_relayout_requests();
    *fixed = fixed_rows();
    check_window();
    return;
  }
  const int16_t half = static_cast<int16_t>(console.history_rows / 2);
  const int16_t amounts[] = {-1, 1, static_cast<int16_t>(-half), half, -100, 100};
  history_scroll(amounts[pick]);
  check_window();
  check_requests();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "receive_fuzz: no C.UTF-8 locale\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const uint32_t largest[8] = {1, 2, 5, 17, 128, 700, 1024, 3000};
  const uint8_t columns = static_cast<uint8_t>(1 + data[0] % 255);
  const uint8_t rows = static_cast<uint8_t>(MIN_ROWS + (data[1] & 0x7F) % (MAX_ROWS - MIN_ROWS + 1));
  const bool shadow = (data[1] & 0x80) == 0;
  const uint8_t mode = data[2];
  const uint32_t piece_max = largest[mode & 7];
  // After a frame, a scroll: never (0), or with odds of 1 in 2, 4 ... 128.
  const uint32_t scroll_odds = mode >> 3 & 7;
  chooser choose{0x9E3779B9u ^ (static_cast<uint32_t>(data[3]) << 8 | mode)};
  const uint8_t* stream = data + 4;
  const size_t total = size - 4;
  settings_values values;
  if (mode & 0x40) {
    values.highlight = true;
    values.colours = true;
    values.bell = BELL_ALL;
  }
  if (mode & 0x80) {
    values.timestamps = true;
    values.marker = true;
    values.scrollback = static_cast<int16_t>(50 + data[3] % 64 * 10);
  }
  if (data[3] & 1) values.resize = RESIZE_RELAYOUT;
  settings_use(values);
  const char* nickname = mode & 0x40 ? "a" : "";

  memory_display_use(columns, rows, shadow);
  check(screen_open() == 0, "the screen did not open");
  check(console.screen_columns == columns && console.screen_rows == rows, "the screen has another geometry");
  memory_display_clear();
  std::vector<uint8_t> fixed = fixed_rows();

  static frame_state frames;
  frame_clear(&frames);
  size_t at = 0;
  while (at < total) {
    size_t n = 1 + choose.next() % piece_max;
    if (n > total - at) n = total - at;
    const int16_t room = frame_room(&frames);
    if (n > static_cast<size_t>(room)) n = static_cast<size_t>(room);
    std::memcpy(frames.buffer + frames.count, stream + at, n);
    at += n;
    frame_view frame{};
    for (int16_t found = frame_gather(&frames, static_cast<int16_t>(n), &frame); found == 1;
         found = frame_gather(&frames, 0, &frame)) {
      // An END frame would end the conversation; the chain goes on here to try what follows.
      show_server_message(frame, nickname);
      frame_drop(&frames);
      check_window();
      check_requests();
      if (scroll_odds != 0 && choose.next() % (1u << scroll_odds) == 0) scroll_some(&choose, &fixed);
    }
  }
  check_end(fixed);
  settings_use(settings_values{});
  return 0;
}
