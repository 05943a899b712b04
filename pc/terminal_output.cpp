// Writes frames to the terminal from their changes: the control strings of the terminal's
// description (read once, padding left out), the pen and the cursor tracked between them so
// that only what changes is sent, the whole frame gathered into one write.
#include "pc/terminal_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/utf8.h"

#include <curses.h>
#include <term.h>
// terminfo's capability macros that clash with ordinary names
#undef columns
#undef lines

namespace {

constexpr int CAP_SIZE = 32;  // a fixed control string, padding left out (longer: not used)

// How a cell looks on the terminal: colours in curses' numbering (0-15), -1 for the
// terminal's own; bold and reverse video.
struct term_look {
  int8_t fg = -1, bg = -1;
  bool bold = false, reverse = false;
};

bool looks_equal(const term_look& a, const term_look& b) {
  return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.reverse == b.reverse;
}

// The terminal's control strings this module sends. Empty: the terminal has none.
struct term_caps {
  char sgr0[CAP_SIZE], bold[CAP_SIZE], rev[CAP_SIZE], op[CAP_SIZE];
  char el[CAP_SIZE], clear[CAP_SIZE], ed[CAP_SIZE];
  char ind[CAP_SIZE], ri[CAP_SIZE], dl1[CAP_SIZE], il1[CAP_SIZE];
  char next_line[CAP_SIZE];  // CR and cud1: to the start of the row below
  char setaf[16][CAP_SIZE], setab[16][CAP_SIZE];
  // Strings with parameters, formatted for each use (null: none).
  const char* cup;
  const char* csr;
  const char* indn;
  const char* rin;
  const char* dl;
  const char* il;
  bool last_cell_scrolls;  // auto margins without the delayed wrap: the bottom-right cell
                           // cannot be written without scrolling the screen
};

struct output_module {
  int fd = -1;
  term_caps caps{};
  term_look look_of[256];  // of each PC attribute byte
  int lines = 0, cols = 0;
  // The terminal as the frames left it: the cursor (-1: unknown, e.g. after the last
  // column was written), the pen, and whether the screen is blank since the frame began.
  int row = -1, col = -1;
  bool pen_known = false;
  term_look pen;
  int pen_attr = -1;  // the attribute byte whose look the pen holds, -1 when unknown
  bool cleared = false;
  // The frame gathered so far; written when full, so every frame fits whatever its size.
  char bytes[16384];
  size_t used = 0;
};
output_module output;

// ---- Control strings ----

void cap_read(const char* name, char* out) { term_out_copy_text(term_out_string(name), out, CAP_SIZE); }

bool cap_flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

// The colour strings: setaf/setab (ANSI numbering, curses' own), else setf/setb, whose
// numbering swaps red and blue.
void caps_read_colours(term_caps* caps, int count) {
  const char* af = term_out_string("setaf");
  const char* ab = term_out_string("setab");
  bool swapped = false;
  if (af == nullptr || ab == nullptr) {
    af = term_out_string("setf");
    ab = term_out_string("setb");
    swapped = true;
  }
  for (int c = 0; c < 16; ++c) {
    caps->setaf[c][0] = caps->setab[c][0] = '\0';
    if (c >= count || af == nullptr || ab == nullptr) continue;
    const int base = c & 7;
    const int n = swapped ? ((base & 2) | ((base & 1) << 2) | ((base & 4) >> 2)) | (c & 8) : c;
    term_out_copy_text(tiparm(af, n), caps->setaf[c], CAP_SIZE);
    term_out_copy_text(tiparm(ab, n), caps->setab[c], CAP_SIZE);
  }
}

void caps_read(term_caps* caps, int colours) {
  cap_read("sgr0", caps->sgr0);
  cap_read("bold", caps->bold);
  cap_read("rev", caps->rev);
  cap_read("op", caps->op);
  cap_read("el", caps->el);
  cap_read("clear", caps->clear);
  cap_read("ed", caps->ed);
  cap_read("ind", caps->ind);
  cap_read("ri", caps->ri);
  cap_read("dl1", caps->dl1);
  cap_read("il1", caps->il1);
  char down[CAP_SIZE];
  cap_read("cud1", down);
  caps->next_line[0] = '\0';
  if (down[0] != '\0' && std::strlen(down) + 2 <= CAP_SIZE) {
    caps->next_line[0] = '\r';
    std::memcpy(caps->next_line + 1, down, std::strlen(down) + 1);
  }
  caps_read_colours(caps, colours);
  caps->cup = term_out_string("cup");
  caps->csr = term_out_string("csr");
  caps->indn = term_out_string("indn");
  caps->rin = term_out_string("rin");
  caps->dl = term_out_string("dl");
  caps->il = term_out_string("il");
  caps->last_cell_scrolls = cap_flag("am") && !cap_flag("xenl");
}

// ---- Looks ----

// Curses colour numbers of the PC palette's eight base colours, in PC order: black, blue,
// green, cyan, red, magenta, brown, light grey.
constexpr int8_t PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
// The PC's text attribute, bright white on black (the history and every cleared cell): drawn
// in the terminal's own colours, so that it reads on any theme and an erase clears it.
constexpr uint8_t DEFAULT_ATTR = 0x0F;

// How PC attribute byte `attr` shows: sixteen colours as they are; eight as their base
// colours with a bright foreground bold; no colour as bold for a bright foreground and
// reverse video for any background.
term_look look_for(uint8_t attr, const term_out_colours& colours) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  const bool bright_bg = (attr & 0x80) != 0;
  term_look look;
  if (attr == DEFAULT_ATTR && (colours.count == 0 || colours.default_colours)) return look;
  if (colours.count == 0) {
    look.reverse = bg != 0;
    look.bold = (fg & 8) != 0;
    return look;
  }
  int cf = PC_TO_CURSES[fg & 7], cb = PC_TO_CURSES[bg];
  if (colours.count == 16) {
    if (fg & 8) cf += 8;
    if (bright_bg) cb += 8;
  } else if (fg & 8) {
    look.bold = true;
  }
  if (colours.own_background && bg == 0 && !bright_bg) cb = -1;
  look.fg = static_cast<int8_t>(cf);
  look.bg = static_cast<int8_t>(cb);
  return look;
}

// A look the terminal's strings can give: without a way to turn attributes off, none; a
// colour without its string, the terminal's own.
term_look look_possible(term_look look, const term_caps& caps) {
  if (caps.sgr0[0] == '\0') return {};
  if (caps.bold[0] == '\0') look.bold = false;
  if (caps.rev[0] == '\0') look.reverse = false;
  if (look.fg >= 0 && caps.setaf[look.fg][0] == '\0') look.fg = -1;
  if (look.bg >= 0 && caps.setab[look.bg][0] == '\0') look.bg = -1;
  return look;
}

// ---- Gathering the frame ----

void out_write_all() {
  size_t at = 0;
  while (at < output.used) {
    const ssize_t n = write(output.fd, output.bytes + at, output.used - at);
    if (n > 0) at += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else break;  // the terminal is gone: its hang-up ends the program on the input side
  }
  output.used = 0;
}

void out_put(const char* s, size_t n) {
  if (output.used + n > sizeof output.bytes) out_write_all();
  if (n > sizeof output.bytes) return;  // never: control strings and glyphs are short
  std::memcpy(output.bytes + output.used, s, n);
  output.used += n;
}

void out_put(const char* s) { out_put(s, std::strlen(s)); }

// A string with parameters, formatted by terminfo, padding left out.
void out_put_param(const char* cap, int a, int b = 0) {
  char text[64];
  term_out_copy_text(tiparm(cap, a, b), text, sizeof text);
  out_put(text);
}

// ---- Pen and cursor ----

// Sets the pen to `want`: attributes that must go off go with all of them (sgr0), colours
// that must become the terminal's own with op, then what is still missing.
void out_pen(const term_look& want) {
  term_caps& caps = output.caps;
  term_look& pen = output.pen;
  if (output.pen_known && looks_equal(pen, want)) return;
  if (!output.pen_known || (pen.bold && !want.bold) || (pen.reverse && !want.reverse) ||
      (caps.op[0] == '\0' && ((want.fg < 0 && pen.fg >= 0) || (want.bg < 0 && pen.bg >= 0)))) {
    out_put(caps.sgr0);
    pen = {};
    output.pen_known = true;
  }
  if ((want.fg < 0 && pen.fg >= 0) || (want.bg < 0 && pen.bg >= 0)) {
    out_put(caps.op);
    pen.fg = pen.bg = -1;
  }
  if (want.bold && !pen.bold) out_put(caps.bold);
  if (want.reverse && !pen.reverse) out_put(caps.rev);
  if (want.fg != pen.fg) out_put(caps.setaf[want.fg]);
  if (want.bg != pen.bg) out_put(caps.setab[want.bg]);
  pen = want;
}

void out_pen_attr(uint8_t attr) {
  if (output.pen_attr == attr) return;
  out_pen(output.look_of[attr]);
  output.pen_attr = attr;
}

void out_pen_plain() {
  out_pen(term_look{});
  output.pen_attr = -1;
}

void out_cursor_unknown() { output.row = output.col = -1; }

void out_move(int row, int col) {
  if (output.row == row && output.col == col) return;
  if (output.row == row && col == 0) out_put("\r");
  else if (output.row >= 0 && row == output.row + 1 && col == 0 && output.caps.next_line[0] != '\0')
    out_put(output.caps.next_line);
  else
    out_put_param(output.caps.cup, row, col);
  output.row = row;
  output.col = col;
}

// ---- Scrolling ----

// With a scroll region: the region set to the band, the text moved, the region put back
// (which leaves the cursor where the terminal likes).
void out_scroll_region(const frame_scroll& band) {
  const term_caps& caps = output.caps;
  const bool whole = band.top == 0 && band.bottom == output.lines - 1;
  if (!whole) out_put_param(caps.csr, band.top, band.bottom);
  out_cursor_unknown();
  const int n = band.lines > 0 ? band.lines : -band.lines;
  if (band.lines > 0) {
    out_move(band.bottom, 0);
    if (n > 1 && caps.indn != nullptr) out_put_param(caps.indn, n);
    else
      for (int i = 0; i < n; ++i) out_put(caps.ind);
  } else {
    out_move(band.top, 0);
    if (n > 1 && caps.rin != nullptr) out_put_param(caps.rin, n);
    else
      for (int i = 0; i < n; ++i) out_put(caps.ri);
  }
  if (!whole) out_put_param(caps.csr, 0, output.lines - 1);
  out_cursor_unknown();
}

// Deletes `n` rows at `row` (the rows below move up) or inserts them (they move down).
void out_lines(const char* param, const char* one, int row, int n) {
  out_move(row, 0);
  if (param != nullptr && (n > 1 || one[0] == '\0')) out_put_param(param, n);
  else
    for (int i = 0; i < n; ++i) out_put(one);
}

// Without a scroll region: rows deleted at one end of the band and inserted at the other,
// so that the rows below the band stay where they are.
void out_scroll_lines(const frame_scroll& band) {
  const term_caps& caps = output.caps;
  const int n = band.lines > 0 ? band.lines : -band.lines;
  const bool below = band.bottom < output.lines - 1;
  if (band.lines > 0) {
    out_lines(caps.dl, caps.dl1, band.top, n);
    if (below) out_lines(caps.il, caps.il1, band.bottom - n + 1, n);
  } else {
    if (below) out_lines(caps.dl, caps.dl1, band.bottom - n + 1, n);
    out_lines(caps.il, caps.il1, band.top, n);
  }
}

bool caps_have_region(const term_caps& caps) {
  return caps.csr != nullptr && caps.ind[0] != '\0' && caps.ri[0] != '\0';
}

bool caps_have_lines(const term_caps& caps) {
  return (caps.dl != nullptr || caps.dl1[0] != '\0') && (caps.il != nullptr || caps.il1[0] != '\0');
}

// ---- Glyphs ----

bool glyph_plain_blank(const render_glyph& g) {
  return g.width == 1 && g.ch == U' ' && looks_equal(output.look_of[g.attr], term_look{});
}

// Writes glyphs [0, count) from (row, col), which the cursor is at.
void out_glyphs(int row, int col, const render_glyph* glyphs, int count) {
  for (int i = 0; i < count; ++i) {
    const render_glyph& g = glyphs[i];
    if (g.width == 0) continue;  // drawn with its left half
    const int last = col + i + g.width - 1;
    if (last >= output.cols) break;
    if (last == output.cols - 1 && row == output.lines - 1 && output.caps.last_cell_scrolls) break;
    out_pen_attr(g.attr);
    if (g.ch < 0x80) {
      const char c = static_cast<char>(g.ch);
      out_put(&c, 1);
    } else {
      char text[4];
      out_put(text, utf8_encode(g.ch, text));
    }
    output.col += g.width;
  }
  if (output.col >= output.cols) out_cursor_unknown();  // the wrap may be pending
}

}  // namespace

const char* term_out_string(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  return s == reinterpret_cast<const char*>(-1) || (s != nullptr && s[0] == '\0') ? nullptr : s;
}

size_t term_out_copy_text(const char* s, char* out, size_t size) {
  if (size == 0) return 0;
  size_t n = 0;
  out[0] = '\0';
  if (s == nullptr) return 0;
  for (size_t i = 0; s[i] != '\0'; ++i) {
    if (s[i] == '$' && s[i + 1] == '<') {
      const char* end = std::strchr(s + i, '>');
      if (end != nullptr) {
        i = static_cast<size_t>(end - s);
        continue;
      }
    }
    if (n + 1 >= size) {
      out[0] = '\0';
      return 0;
    }
    out[n++] = s[i];
  }
  out[n] = '\0';
  return n;
}

void term_out_prepare(int fd, const term_out_colours& colours) {
  output.fd = fd;
  caps_read(&output.caps, colours.count);
  for (int attr = 0; attr < 256; ++attr)
    output.look_of[attr] = look_possible(look_for(static_cast<uint8_t>(attr), colours), output.caps);
  output.used = 0;
  term_out_forget(false);
}

bool term_out_can_scroll() { return caps_have_region(output.caps) || caps_have_lines(output.caps); }

void term_out_forget(bool cleared) {
  out_cursor_unknown();
  output.pen_known = false;
  output.pen_attr = -1;
  output.cleared = cleared;
}

void term_out_begin(int lines, int cols) {
  output.lines = lines;
  output.cols = cols;
}

void term_out_scroll(const frame_scroll& band) {
  if (band.lines == 0 || !term_out_can_scroll()) return;
  out_pen_plain();  // the rows it leaves are blanked with the pen's background
  if (caps_have_region(output.caps)) out_scroll_region(band);
  else out_scroll_lines(band);
}

void term_out_clear() {
  if (output.cleared) return;  // curses has just cleared it
  out_pen_plain();
  if (output.caps.clear[0] != '\0') {
    out_put(output.caps.clear);
    out_cursor_unknown();
    output.cleared = true;
  } else if (output.caps.ed[0] != '\0') {
    out_move(0, 0);
    out_put(output.caps.ed);
    output.cleared = true;
  }
}

// Trailing blanks in the plain look are not written on a blank screen, and are erased in
// one string (el) when they reach the last column.
void term_out_span(int row, int col, const render_glyph* glyphs, int count) {
  int drawn = count;
  const bool to_end = col + count == output.cols;
  if (to_end || output.cleared)
    while (drawn > 0 && glyph_plain_blank(glyphs[drawn - 1])) --drawn;
  if (!output.cleared && drawn < count && (output.caps.el[0] == '\0' || count - drawn < 3))
    drawn = count;  // few blanks, or no string to erase them: written
  if (drawn == 0 && output.cleared) return;
  out_move(row, col);
  out_glyphs(row, col, glyphs, drawn);
  if (drawn < count && !output.cleared) {
    out_pen_plain();
    out_put(output.caps.el);
  }
}

void term_out_cursor(int row, int col) { out_move(row, col); }

void term_out_write() {
  out_write_all();
  output.cleared = false;
}

void term_out_plain() {
  if (output.fd < 0) return;
  if (output.pen_known && !looks_equal(output.pen, term_look{})) {
    out_pen_plain();
    out_write_all();
  }
}
