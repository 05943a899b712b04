// The change detection between two frames of text cells: which scroll to make, then which
// columns of which rows to draw, compared glyph by glyph as the terminal shows them.
#include "pc/frame_diff.h"

#include <cstring>

#include "text/render.h"

namespace {

const uint8_t* frame_row(const uint8_t* frame, int columns, int row) {
  return frame + static_cast<size_t>(row) * columns * 2;
}

// The row of the shown frame that row `row` holds after `scroll`; -1 for a row the scroll
// left blank.
int frame_source_row(const frame_scroll& scroll, int row) {
  if (scroll.lines == 0 || row < scroll.top || row > scroll.bottom) return row;
  const int from = row + scroll.lines;
  return from >= scroll.top && from <= scroll.bottom ? from : -1;
}

// True when row `row` of `next` has the bytes the terminal holds there after `scroll`.
bool frame_row_kept(const uint8_t* shown, const uint8_t* next, int columns, const frame_scroll& scroll,
                    int row) {
  const int from = frame_source_row(scroll, row);
  return from >= 0 &&
         std::memcmp(frame_row(shown, columns, from), frame_row(next, columns, row),
                     static_cast<size_t>(columns) * 2) == 0;
}

// Rows whose bytes differ from what the terminal holds after `scroll`.
int frame_rows_to_draw(const uint8_t* shown, const uint8_t* next, int columns, int rows,
                       const frame_scroll& scroll) {
  int count = 0;
  for (int row = 0; row < rows; ++row) count += frame_row_kept(shown, next, columns, scroll, row) ? 0 : 1;
  return count;
}

bool glyphs_equal(const render_glyph& a, const render_glyph& b) {
  return a.width == b.width && a.attr == b.attr && (a.width == 0 || a.ch == b.ch);
}

// The columns where two renderings of a row differ, widened to whole characters of `now`.
// False when they look the same.
bool frame_span_of(const render_glyph* was, const render_glyph* now, int columns, int* from, int* to) {
  int first = 0;
  while (first < columns && glyphs_equal(was[first], now[first])) ++first;
  if (first == columns) return false;
  int last = columns - 1;
  while (glyphs_equal(was[last], now[last])) --last;
  if (now[first].width == 0 && first > 0) --first;
  if (now[last].width == 2 && last + 1 < columns) ++last;
  *from = first;
  *to = last;
  return true;
}

// The hint when it describes a band of this frame that keeps at least one row.
frame_scroll frame_usable_hint(const frame_scroll& hint, int rows) {
  const int moved = hint.lines < 0 ? -hint.lines : hint.lines;
  if (hint.lines == 0 || hint.top < 0 || hint.bottom >= rows || moved > hint.bottom - hint.top) return {};
  return hint;
}

}  // namespace

void frame_diff(const uint8_t* shown, const uint8_t* next, int columns, int rows, frame_scroll hint,
                frame_changes* out) {
  out->scroll = {};
  out->span_count = 0;
  if (columns <= 0 || rows <= 0) return;
  if (columns > DISPLAY_MAX_SIDE) columns = DISPLAY_MAX_SIDE;
  if (rows > DISPLAY_MAX_SIDE) rows = DISPLAY_MAX_SIDE;
  const frame_scroll usable = frame_usable_hint(hint, rows);
  if (usable.lines != 0 && frame_rows_to_draw(shown, next, columns, rows, usable) <
                               frame_rows_to_draw(shown, next, columns, rows, frame_scroll{}))
    out->scroll = usable;

  render_glyph was[DISPLAY_MAX_SIDE];
  render_glyph now[DISPLAY_MAX_SIDE];
  for (int row = 0; row < rows; ++row) {
    if (frame_row_kept(shown, next, columns, out->scroll, row)) continue;
    const int from = frame_source_row(out->scroll, row);
    frame_span span{row, 0, columns - 1};
    if (from >= 0) {
      render_row(frame_row(shown, columns, from), columns, was);
      render_row(frame_row(next, columns, row), columns, now);
      if (!frame_span_of(was, now, columns, &span.from, &span.to)) continue;
    }
    out->spans[out->span_count++] = span;
  }
}
