// The change detection between the frame a terminal shows and the next one: the scroll it
// takes from the program's hint and the spans it draws, checked against a table of cases
// and by replaying its answer on a model of the terminal's cells.
#include "pc/frame_diff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text/render.h"

namespace {

constexpr int COLUMNS = 20;
constexpr int ROWS = 8;
constexpr uint8_t TEXT = 0x0F;

// A frame of ROWS x COLUMNS cells, all empty in the text attribute.
struct frame {
  std::vector<uint8_t> cells = std::vector<uint8_t>(ROWS * COLUMNS * 2, 0);
  frame() {
    for (int i = 0; i < ROWS * COLUMNS; ++i) cells[i * 2 + 1] = TEXT;
  }
  // Writes `bytes` from (row, col), one byte a cell.
  frame& put(int row, int col, const std::string& bytes, uint8_t attr = TEXT) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const size_t at = (static_cast<size_t>(row) * COLUMNS + col + i) * 2;
      cells[at] = static_cast<uint8_t>(bytes[i]);
      cells[at + 1] = attr;
    }
    return *this;
  }
  const uint8_t* row(int r) const { return cells.data() + r * COLUMNS * 2; }
};

// Row r of the history-like frames: its own text, so that moved rows can be told apart.
std::string line(int i) { return "line " + std::to_string(i); }

// Rows [top, bottom] showing lines first, first + 1, ...
frame lines_from(int first, int top = 1, int bottom = ROWS - 2) {
  frame f;
  f.put(0, 0, "title", 0x9F);
  for (int r = top; r <= bottom; ++r) f.put(r, 0, line(first + r - top));
  f.put(ROWS - 1, 0, "input", 0x9F);
  return f;
}

// Title and input rows as lines_from has them, the rows between full of `c`.
frame filled(char c) {
  frame f = lines_from(1);
  for (int r = 1; r <= ROWS - 2; ++r) f.put(r, 0, std::string(COLUMNS, c));
  return f;
}

bool same_glyph(const render_glyph& a, const render_glyph& b) {
  return a.width == b.width && a.attr == b.attr && (a.width == 0 || a.ch == b.ch);
}

// What a terminal shows after receiving `changes` while showing `shown`: cells as glyphs.
// A scroll leaves blank rows (a glyph no frame renders); a glyph written over half of a
// double-width character erases its other half, as terminals do.
std::vector<std::vector<render_glyph>> replay(const frame& shown, const frame& next, const frame_changes& c) {
  const render_glyph blank{U'?', 0xEE, 1};
  std::vector<std::vector<render_glyph>> screen(ROWS, std::vector<render_glyph>(COLUMNS));
  for (int r = 0; r < ROWS; ++r) render_row(shown.row(r), COLUMNS, screen[r].data());
  if (c.scroll.lines != 0) {
    std::vector<std::vector<render_glyph>> before = screen;
    for (int r = c.scroll.top; r <= c.scroll.bottom; ++r) {
      const int from = r + c.scroll.lines;
      screen[r] = from >= c.scroll.top && from <= c.scroll.bottom ? before[from]
                                                                  : std::vector<render_glyph>(COLUMNS, blank);
    }
  }
  for (int i = 0; i < c.span_count; ++i) {
    const frame_span& s = c.spans[i];
    std::vector<render_glyph> now(COLUMNS);
    render_row(next.row(s.row), COLUMNS, now.data());
    std::vector<render_glyph>& row = screen[s.row];
    for (int col = s.from; col <= s.to; ++col) {
      if (now[col].width == 0) continue;  // drawn with its left half
      if (row[col].width == 0 && col > 0) row[col - 1] = blank;
      const int end = col + (now[col].width == 2 ? 1 : 0);
      if (row[end].width == 2 && end + 1 < COLUMNS) row[end + 1] = blank;
      row[col] = now[col];
      if (now[col].width == 2) row[col + 1] = now[col + 1];
    }
  }
  return screen;
}

// The terminal shows `next` after the changes, cell for cell.
void expect_replay_shows(const frame& shown, const frame& next, const frame_changes& c, const std::string& what) {
  const std::vector<std::vector<render_glyph>> screen = replay(shown, next, c);
  for (int r = 0; r < ROWS; ++r) {
    std::vector<render_glyph> want(COLUMNS);
    render_row(next.row(r), COLUMNS, want.data());
    for (int col = 0; col < COLUMNS; ++col)
      ASSERT_TRUE(same_glyph(screen[r][col], want[col])) << what << ": row " << r << " column " << col;
  }
}

struct span {
  int row, from, to;
  bool operator==(const span&) const = default;
};
std::ostream& operator<<(std::ostream& out, const span& s) {
  return out << "{" << s.row << ", " << s.from << ".." << s.to << "}";
}
std::vector<span> spans_of(const frame_changes& c) {
  std::vector<span> out;
  for (int i = 0; i < c.span_count; ++i) out.push_back({c.spans[i].row, c.spans[i].from, c.spans[i].to});
  return out;
}
std::vector<span> whole_rows(int first, int last) {
  std::vector<span> out;
  for (int r = first; r <= last; ++r) out.push_back({r, 0, COLUMNS - 1});
  return out;
}

TEST(FrameDiff, Cases) {
  const int bottom = ROWS - 2;  // the band of the history-like frames: rows 1..6
  struct diff_case {
    const char* name;
    frame shown, next;
    frame_scroll hint;
    int scroll_lines;         // the scroll taken (0: none)
    std::vector<span> spans;  // what is drawn after it
  };
  const frame base = lines_from(1);
  const std::vector<diff_case> cases = {
      {"nothing changed", base, base, {}, 0, {}},
      {"nothing changed, but a hint", base, base, {1, bottom, 2}, 0, {}},
      {"one cell", base, frame(base).put(3, 7, "X"), {}, 0, {{3, 7, 7}}},
      {"one attribute", base, frame(base).put(3, 2, "n", 0x1F), {}, 0, {{3, 2, 2}}},
      {"an empty cell becomes a blank", base, frame(base).put(3, 15, " "), {}, 0, {}},
      {"scroll by one with a new row", base, lines_from(2), {1, bottom, 1}, 1, whole_rows(bottom, bottom)},
      {"scroll by two", base, lines_from(3), {1, bottom, 2}, 2, whole_rows(bottom - 1, bottom)},
      // Several appends between two flushes: their hints added up.
      {"scrolls accumulated", base, lines_from(5), {1, bottom, 4}, 4, whole_rows(bottom - 3, bottom)},
      // Nothing of the band is kept: no scroll, and the rows are compared as they stand.
      {"scrolled by the band's height", base, lines_from(1 + bottom), {1, bottom, bottom}, 0,
       {{1, 5, 5}, {2, 5, 5}, {3, 5, 5}, {4, 5, 6}, {5, 5, 6}, {6, 5, 6}}},
      {"scrolled by more than the band's height", base, filled('y'), {1, bottom, 30}, 0, whole_rows(1, bottom)},
      {"scroll down", base, lines_from(0), {1, bottom, -1}, -1, whole_rows(1, 1)},
      // The rows that moved changed too: drawn after the scroll, only where they differ.
      {"scroll plus changes in rows that moved", base, lines_from(2).put(2, 10, "ZZ").put(4, 0, "M"),
       {1, bottom, 1}, 1, {{2, 10, 11}, {4, 0, 0}, {bottom, 0, COLUMNS - 1}}},
      // Without a hint nothing is guessed: the rows that differ are drawn.
      {"moved without a hint", base, lines_from(2), {}, 0, {{1, 5, 5}, {2, 5, 5}, {3, 5, 5}, {4, 5, 5}, {5, 5, 5},
                                                            {6, 5, 5}}},
      // A hint that does not fit the frames is not taken when it saves nothing.
      {"a wrong hint", base, frame(base).put(2, 0, "q"), {1, bottom, 3}, 0, {{2, 0, 0}}},
      {"a hint outside the frame", base, frame(base).put(2, 0, "q"), {3, ROWS + 4, 1}, 0, {{2, 0, 0}}},
      // 謎 (0x93 0xE4) at columns 4-5, then its trail cell overwritten by a byte that is not
      // a trail: both cells change (a substitute and the new byte).
      {"double-width character, right half overwritten", frame().put(2, 4, "\x93\xE4"),
       frame().put(2, 4, "\x93" "1"), {}, 0, {{2, 4, 5}}},
      // あ (0x82 0xA0): its trail alone is no character.
      {"double-width character, left half overwritten", frame().put(2, 4, "\x82\xA0" "a"),
       frame().put(2, 4, "b\xA0" "a"), {}, 0, {{2, 4, 5}}},
      // A change inside a double-width character of the new frame widens to all of it.
      {"a new double-width character", frame().put(2, 4, "ab"), frame().put(2, 4, "\x93\xE4"), {}, 0, {{2, 4, 5}}},
      {"only the trail changed", frame().put(2, 4, "\x93\x40"), frame().put(2, 4, "\x93\xE4"), {}, 0, {{2, 4, 5}}},
      // A lead byte before a pair shifts the pairing of the rest of the row.
      {"pairing shifted", frame().put(2, 0, "a\x93\xE4\x93\xE4"), frame().put(2, 0, "\x93\x93\xE4\x93\xE4"), {}, 0,
       {{2, 0, 4}}},
  };
  for (const diff_case& c : cases) {
    frame_changes out;
    frame_diff(c.shown.cells.data(), c.next.cells.data(), COLUMNS, ROWS, c.hint, &out);
    EXPECT_EQ(out.scroll.lines, c.scroll_lines) << c.name;
    if (c.scroll_lines != 0) {
      EXPECT_EQ(out.scroll.top, c.hint.top) << c.name;
      EXPECT_EQ(out.scroll.bottom, c.hint.bottom) << c.name;
    }
    EXPECT_EQ(spans_of(out), c.spans) << c.name;
    expect_replay_shows(c.shown, c.next, out, c.name);
  }
}

// Random frames, random moves with true, wrong or no hints: whatever the hint, the
// terminal ends showing the new frame, and a hint taken never costs rows.
TEST(FrameDiff, RandomFramesAlwaysEndAsTheNewFrame) {
  std::mt19937 random(4242);
  const uint8_t bytes[] = {0, ' ', 'a', 'b', 0x93, 0xE4, 0x82, 0xA0, 0x81, 0x40, 0x07, 0xB1};
  const uint8_t attrs[] = {TEXT, TEXT, TEXT, 0x9F, 0x1E};
  auto random_frame = [&] {
    frame f;
    for (size_t i = 0; i < f.cells.size(); i += 2) {
      f.cells[i] = bytes[random() % sizeof bytes];
      f.cells[i + 1] = attrs[random() % sizeof attrs];
    }
    return f;
  };
  for (int round = 0; round < 3000; ++round) {
    const frame shown = random_frame();
    frame next = shown;
    const int top = static_cast<int>(random() % ROWS);
    const int bottom = top + static_cast<int>(random() % (ROWS - top));
    int lines = static_cast<int>(random() % (2 * ROWS + 1)) - ROWS;
    // Move the band for real, filling what enters it with new rows.
    const frame fresh = random_frame();
    for (int r = top; r <= bottom && lines != 0; ++r) {
      const int from = r + lines;
      const uint8_t* src = from >= top && from <= bottom ? shown.row(from) : fresh.row(r);
      std::memcpy(next.cells.data() + r * COLUMNS * 2, src, COLUMNS * 2);
    }
    for (int edits = static_cast<int>(random() % 4); edits > 0; --edits) {
      next.cells[(random() % (ROWS * COLUMNS)) * 2] = bytes[random() % sizeof bytes];
    }
    frame_scroll hint{top, bottom, lines};
    const int kind = static_cast<int>(random() % 4);
    if (kind == 1) hint.lines += 1;  // wrong
    if (kind == 2) hint = {};       // none
    frame_changes out;
    frame_diff(shown.cells.data(), next.cells.data(), COLUMNS, ROWS, hint, &out);
    ASSERT_NO_FATAL_FAILURE(expect_replay_shows(shown, next, out, "round " + std::to_string(round)));
    ASSERT_LE(out.span_count, ROWS);
    for (int i = 1; i < out.span_count; ++i) ASSERT_GT(out.spans[i].row, out.spans[i - 1].row);
    // A scroll is taken only when it leaves fewer rows to draw than none would.
    frame_changes plain;
    frame_diff(shown.cells.data(), next.cells.data(), COLUMNS, ROWS, {}, &plain);
    if (out.scroll.lines != 0) {
      ASSERT_LE(out.span_count, plain.span_count) << "round " << round;
    }
  }
}

}  // namespace
