// The message history: a ring of screen-wide lines on the far heap, the window of
// history_rows rows that shows part of it, appending texts and scrolling back and forth.
// Appends and scrolls change the ring and ask for the rows to be shown; the rows are drawn
// into the shadow buffer only when the display is about to read it (the draw hook), so a
// flood costs a ring append per piece and one window's drawing per frame. Each slot keeps
// the style its text came with; the settings add the time stamp, a deeper ring, the marker
// of texts that arrived out of view and, on a new screen width, the texts cut again.
#include "console/history.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/log.h"
#include "console/status.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "settings/settings.h"
#include "text/cp932.h"
#include "text/render.h"

namespace {

constexpr int16_t TEXT_LIMIT = 32767;  // longest text stored (length as signed 16-bit)
constexpr int STAMP_LENGTH = 6;        // "HH:MM "
constexpr history_slot_style PLAIN_SLOT = {TEXT_ATTR, TEXT_ATTR, 0, 0, 0, 0, 0, 0};
// Slots a ring needs at most: one more than the window of the tallest screen has rows.
constexpr int16_t ROOM_FOR_ANY_WINDOW = DISPLAY_MAX_SIDE - 3 + 1;

struct history_module {
  uint8_t* block = nullptr;  // from the far heap: the ring, its styles and (relayout) the rest
  uint8_t* ring = nullptr;  // capacity slots of HISTORY_LINE bytes
  history_slot_style* styles = nullptr;  // one a slot, in the same block
  int16_t capacity = HISTORY_CAPACITY;
  int16_t wanted = HISTORY_CAPACITY;  // the slots the settings ask for (at least 50)
  // With `resize = relayout`: the other ring of the block and its styles, as many slots as
  // the ring has room for, which the texts are cut again into (the two then change places),
  // and room for a text joined from its pieces.
  uint8_t* spare = nullptr;
  history_slot_style* spare_styles = nullptr;
  uint8_t* joined = nullptr;
  int16_t window_rows = 0;       // the window's rows when the ring was last laid out
  bool hidden = false;           // the screen has had no history row since the last cut
  bool hidden_at_newest = false; // the window was at the newest line when it went
  int16_t head = 0;         // slot the next line goes to; the oldest once wrapped
  int16_t top = 0;          // slot shown on screen row 1
  int16_t first_lap = 1;    // 1 until head first wraps to slot 0
  bool stale = false;       // the window's rows in the shadow buffer lag behind the ring
  bool timestamps = false;  // the settings, as they were when the ring was made
  bool marker = false;
  int32_t unseen = 0;       // texts that arrived out of view, not shown since (marker)
  int32_t marker_shown = 0; // the count the status row shows; 0 when it shows no marker
  char marker_text[32] = "";  // what the status row showed of it, as cut to the row
  time_t stamp_second = -1; // the second `stamp` was made for
  uint8_t stamp[STAMP_LENGTH] = {};
  history_name_attr name_attr = nullptr;  // the rule of a "[name]" span's attribute
};

history_module history;

// A text as it is stored: the stamp (none without the `timestamps` setting), then the text.
struct history_source {
  const uint8_t* stamp;
  int stamp_length;
  const uint8_t* text;
  int length;  // stamp and text
};

// Slot arithmetic modulo the capacity, always 0..capacity-1. Most values are a slot moved
// by less than a lap: those take no division.
int16_t history_wrap(int value) {
  const int c = history.capacity;
  if (value >= c) value -= c;
  else if (value < 0) value += c;
  if (value >= 0 && value < c) return static_cast<int16_t>(value);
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

// The attribute of a "[name]" of `length` bytes (brackets included) at `span`.
uint8_t history_name_attr_of(const uint8_t* span, int length) {
  if (history.name_attr == nullptr || length < 2) return TEXT_ATTR;
  return history.name_attr(span + 1, length - 2);
}

// A slot whose span is a name not yet coloured gets its attribute now, from the name's bytes
// in the slot (the piece holds the span whole).
void history_name_resolve(history_slot_style& style, const uint8_t* line) {
  if (style.named == 0) return;
  style.named = 0;
  style.span_attr = history_name_attr_of(line + style.span_from, style.span_length);
}

// Draws one slot on one screen row: its bytes as characters, in its text's attribute (the
// empty cells after the piece in the text attribute, as the console start cleared them: a
// terminal then erases them instead of writing them), its span in the span's.
void history_draw(int16_t slot, int16_t row) {
  const uint8_t* line = history_line(slot);
  history_slot_style& style = history.styles[slot];
  history_name_resolve(style, line);
  uint8_t* cell = video_cell(row, 0);
  for (int16_t k = 0; k < console.screen_columns; ++k, cell += 2) {
    cell[0] = line[k];
    cell[1] = line[k] != 0 ? style.attr : TEXT_ATTR;
  }
  const int end = style.span_from + style.span_length;
  for (int k = style.span_from; k < end && k < console.screen_columns; ++k) {
    video_cell(row, static_cast<int16_t>(k))[1] = style.span_attr;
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

// ---- The time stamp ----

// "HH:MM " of the local time now into history.stamp; made again only when the second
// changed, so that a flood does not convert the time for every text. time() is the
// cheapest clock to read (one word the kernel keeps) and far finer than a minute.
void history_make_stamp() {
  const time_t now = time(nullptr);
  if (now == history.stamp_second) return;
  history.stamp_second = now;
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    std::memcpy(history.stamp, "00:00 ", STAMP_LENGTH);
    return;
  }
  const int fields[2] = {local.tm_hour, local.tm_min};
  for (int i = 0; i < 2; ++i) {
    history.stamp[i * 3] = static_cast<uint8_t>('0' + fields[i] / 10 % 10);
    history.stamp[i * 3 + 1] = static_cast<uint8_t>('0' + fields[i] % 10);
  }
  history.stamp[2] = ':';
  history.stamp[5] = ' ';
}

// ---- Pieces of a text with its stamp ----

// Bytes [at, at + n) of the stored text into out.
void history_source_copy(const history_source& s, int at, int n, uint8_t* out) {
  if (at < s.stamp_length) {
    const int from_stamp = n < s.stamp_length - at ? n : s.stamp_length - at;
    // The whole stamp (nearly every text's first piece; then `at` is 0) as its fixed bytes:
    // no call.
    if (from_stamp == STAMP_LENGTH) std::memcpy(out, s.stamp, STAMP_LENGTH);
    else std::memcpy(out, s.stamp + at, static_cast<size_t>(from_stamp));
    out += from_stamp;
    at += from_stamp;
    n -= from_stamp;
  }
  if (n > 0) std::memcpy(out, s.text + (at - s.stamp_length), static_cast<size_t>(n));
}

// Bytes of the piece that begins at `at`. The stamp is ASCII, one character a byte, so the
// text's characters pair as they would without it: a piece that begins in the stamp is the
// rest of the stamp and as much of the text as fits after it (none when its first
// character does not).
int history_piece_length(const history_source& s, int at, int columns) {
  const int stamp_left = s.stamp_length - at;
  if (stamp_left <= 0) return render_piece_length(s.text + (at - s.stamp_length), s.length - at, columns);
  if (columns <= stamp_left) return columns;
  const int n = render_piece_length(s.text, s.length - s.stamp_length, columns - stamp_left);
  return stamp_left + (stamp_left + n > columns ? 0 : n);
}

// The style of the piece [at, at + n) of a text stored after `shift` bytes of stamp: its
// attribute, and the part of the span that falls in it, in the piece's columns.
history_slot_style history_piece_style(const history_style& style, int shift, int at, int n) {
  history_slot_style slot = {style.attr, style.span_attr, 0, 0, 0, 0, 0, 0};
  const int from = style.span_from + shift > at ? style.span_from + shift : at;
  const int span_end = style.span_from + shift + style.span_length;
  const int to = span_end < at + n ? span_end : at + n;
  if (style.span_length > 0 && to > from) {
    slot.span_from = static_cast<uint8_t>(from - at);
    slot.span_length = static_cast<uint8_t>(to - from);
    slot.named = style.span_named ? 1 : 0;
  }
  return slot;
}

// ---- The marker of texts that arrived out of view ----

// True when the ring's newest line is on one of the first `rows` rows of the window (or
// there is none).
bool history_newest_within(int16_t rows) {
  if (history.first_lap == 1 && history.head == 0) return true;
  return history_position(history_wrap(history.head - 1)) < rows;
}

bool history_newest_in_view() { return history_newest_within(console.history_rows); }

// The status row shows "-- N new --" while texts arrived that the window has not shown, and
// is emptied once it has shown them. The row is the marker's only while it shows the marker
// or nothing: a notice shown there meanwhile stays, and the marker comes back at the next
// change of its count once the notice is gone.
void history_marker_show() {
  if (history.unseen == history.marker_shown) return;
  const bool mine = !status_shown() || (history.marker_shown > 0 && std::strcmp(status_text(), history.marker_text) == 0);
  if (!mine) {
    history.marker_shown = 0;
    return;
  }
  history.marker_shown = history.unseen;
  if (history.unseen == 0) {
    status_clear();
    return;
  }
  char text[32];
  if (history.unseen > HISTORY_MARKER_MAX) {
    std::snprintf(text, sizeof text, "-- %d+ new --", static_cast<int>(HISTORY_MARKER_MAX));
  } else {
    std::snprintf(text, sizeof text, "-- %d new --", static_cast<int>(history.unseen));
  }
  status_show(text, BAR_ATTR);
  std::snprintf(history.marker_text, sizeof history.marker_text, "%s", status_text());
}

// After the ring or the window changed: texts whose last piece is now on a window row have
// been shown; with the newest line in view all of them have (lost ones too). A text just
// stored whose last piece (`last`, -1: none) lies below the window is one more unseen.
void history_marker_update(int16_t last) {
  if (!history.marker) return;
  if (history_newest_in_view()) {
    if (history.unseen > 0) {
      for (int16_t s = 0; s < history.capacity; ++s) history.styles[s].unseen = 0;
    }
    history.unseen = 0;
  } else {
    for (int16_t p = 0; history.unseen > 0 && p < console.history_rows; ++p) {
      history_slot_style& style = history.styles[history_wrap(history.top + p)];
      if (style.unseen == 0) continue;
      style.unseen = 0;
      --history.unseen;
    }
    if (last >= 0 && history_position(last) >= console.history_rows) {
      history.styles[last].unseen = 1;
      ++history.unseen;
    }
  }
  history_marker_show();
}

// ---- Storing a text ----

// Stores the text's pieces from slot head on, each cut between characters to the screen's
// width and given its part of `style`, the first marked as beginning the text; the window
// moves along with them when `following`. Returns the pieces stored: none for an empty text
// or one longer than TEXT_LIMIT (the length is a signed 16-bit count: a longer text counts
// as negative and adds no line).
int history_store(const history_source& source, const history_style& asked, bool following) {
  const int total = source.length > TEXT_LIMIT ? 0 : source.length;
  const history_style* style = &asked;
  history_style coloured;  // the style with its name coloured, once a piece needed it
  const int16_t columns = console.screen_columns;
  int pieces = 0;
  for (int at = 0; at < total; ++pieces) {
    const int16_t slot = history.head;
    uint8_t* line = history_line(slot);
    if (following) history.top = history_wrap(history.top + 1);
    history.head = history_wrap(history.head + 1);
    if (history.head == 0) history.first_lap = 0;
    const int n = history_piece_length(source, at, columns);
    // A slot is its piece, which holds no zero byte, then zero bytes: only what the old
    // piece leaves beyond the new one needs clearing (its length is kept beside it, so a
    // slot long out of the cache is only written).
    const int was = history.styles[slot].length;
    history_source_copy(source, at, n, line);
    if (was > n) std::memset(line + n, 0, static_cast<size_t>(was - n));
    history_slot_style piece = history_piece_style(*style, source.stamp_length, at, n);
    if (piece.named != 0 && piece.span_length != style->span_length) {
      // A name cut over two rows is coloured now, from the text, which holds it whole.
      coloured = *style;
      coloured.span_named = false;
      coloured.span_attr = history_name_attr_of(source.text + style->span_from, style->span_length);
      style = &coloured;
      piece.named = 0;
      piece.span_attr = coloured.span_attr;
    }
    piece.begins = at == 0 ? 1 : 0;
    piece.length = static_cast<uint8_t>(n);
    history.styles[slot] = piece;
    at += n;
  }
  return pieces;
}

// Every slot of a ring of `slots` slots empty, in the plain style.
void history_clear(uint8_t* lines, history_slot_style* styles, int16_t slots) {
  std::memset(lines, 0, static_cast<size_t>(slots) * HISTORY_LINE);
  for (int16_t s = 0; s < slots; ++s) styles[s] = PLAIN_SLOT;
}

// ---- Cutting the texts again at a new width (resize = relayout) ----

// Where the window's first row was, to be found again among the texts cut anew.
struct history_anchor {
  int16_t slot;        // the slot shown on the first row; -1 when the window was at the newest
  int32_t offset = -1; // the byte of its text where that slot begins, once found
  int32_t piece = -1;  // the piece of the texts cut anew (counted from the first) holding it
};

// The text of a run of slots from `first` (`count` slots at most of the old ring, the
// first taken as the text's start whatever it says, as the oldest slot of a wrapped ring
// may hold the rest of a text whose start is gone), joined into history.joined: its length,
// its style (the attribute of its pieces, the span put together from their parts in it),
// whether its last piece is unseen, and the slots it took.
struct history_joined {
  int length = 0;
  history_style style;
  bool unseen = false;
  int16_t slots = 0;
};

history_joined history_join(const uint8_t* lines, const history_slot_style* styles, int16_t capacity, int16_t first,
                            int16_t count, history_anchor* anchor) {
  history_joined text;
  text.style.attr = styles[first].attr;
  text.style.span_attr = styles[first].span_attr;
  bool span_found = false;
  int16_t slot = first;
  do {
    const uint8_t* piece = lines + slot * HISTORY_LINE;
    const history_slot_style& style = styles[slot];
    if (slot == anchor->slot) anchor->offset = text.length;
    const int n = style.length;
    const int taken = n < TEXT_LIMIT - text.length ? n : TEXT_LIMIT - text.length;
    std::memcpy(history.joined + text.length, piece, static_cast<size_t>(taken));
    if (style.span_length > 0) {
      if (!span_found) {
        text.style.span_from = static_cast<int16_t>(text.length + style.span_from);
        text.style.span_attr = style.span_attr;
        text.style.span_named = style.named != 0;
      }
      span_found = true;
      text.style.span_length = static_cast<int16_t>(text.style.span_length + style.span_length);
    }
    text.length += taken;
    text.unseen = style.unseen != 0;
    ++text.slots;
    slot = slot + 1 == capacity ? 0 : static_cast<int16_t>(slot + 1);
  } while (text.slots < count && styles[slot].begins == 0);
  return text;
}

// The piece of a text cut at the screen's width that holds byte `offset` of it.
int32_t history_piece_holding(const history_source& source, int32_t offset) {
  int32_t piece = 0;
  for (int at = 0; at < source.length; ++piece) {
    const int n = history_piece_length(source, at, console.screen_columns);
    if (offset < at + n) return piece;
    at += n;
  }
  return piece;
}

// Cuts the texts of the ring again, oldest first, at the screen's width into the spare
// ring, which becomes the ring, of `capacity` slots (the old one is the spare from then on);
// the anchor's piece is found on the way (-1 when its text is no longer held).
void history_cut_again(int16_t capacity, history_anchor* anchor) {
  uint8_t* old_lines = history.ring;
  history_slot_style* old_styles = history.styles;
  const int16_t old_capacity = history.capacity;
  const int16_t oldest = history.first_lap == 1 ? 0 : history.head;
  const int16_t used = history.first_lap == 1 ? history.head : history.capacity;

  history.ring = history.spare;
  history.styles = history.spare_styles;
  history.spare = old_lines;
  history.spare_styles = old_styles;
  history.capacity = capacity;
  history.head = 0;
  history.top = 0;
  history.first_lap = 1;
  history_clear(history.ring, history.styles, capacity);

  int32_t stored = 0;  // pieces stored so far: piece p is in slot p mod capacity
  for (int16_t done = 0; done < used;) {
    const int16_t first = static_cast<int16_t>((oldest + done) % old_capacity);
    const history_joined text =
        history_join(old_lines, old_styles, old_capacity, first, static_cast<int16_t>(used - done), anchor);
    done = static_cast<int16_t>(done + text.slots);
    const history_source source = {nullptr, 0, history.joined, text.length};
    if (anchor->offset >= 0 && anchor->piece < 0) anchor->piece = stored + history_piece_holding(source, anchor->offset);
    const int pieces = history_store(source, text.style, false);
    if (text.unseen && pieces > 0) history.styles[history_wrap(history.head - 1)].unseen = 1;
    stored += pieces;
  }
  if (anchor->piece >= 0 && stored - anchor->piece > capacity) anchor->piece = -1;  // overwritten since
}

// The window of `rows` rows over the texts cut anew: from the first row when all the lines
// fit in it (as on a console not yet filled); else the newest line on the last row, where a
// window that was not scrolled back goes; a scrolled-back one keeps the anchor's piece (or,
// when that is gone, the oldest line) on its first row unless that shows rows past the
// newest line.
void history_place_window(int16_t rows, const history_anchor& anchor, bool scrolled_back) {
  if (history.first_lap == 1 && history.head <= rows) {
    history.top = 0;
    return;
  }
  const int16_t newest_on_last_row = history_wrap(history.head - rows);
  if (!scrolled_back) {
    history.top = newest_on_last_row;
    return;
  }
  const int16_t oldest = history.first_lap == 1 ? 0 : history.head;
  history.top = anchor.piece >= 0 ? static_cast<int16_t>(anchor.piece % history.capacity) : oldest;
  if (history_newest_within(rows)) history.top = newest_on_last_row;
}

}  // namespace

int16_t history_open() {
  history_close();
  const int16_t needed = static_cast<int16_t>(console.history_rows + 1);
  history.wanted = settings().scrollback > HISTORY_CAPACITY ? settings().scrollback : HISTORY_CAPACITY;
  history.capacity = needed > history.wanted ? needed : history.wanted;
  // With relayout, every ring the window of any display needs fits, twice (the ring and the
  // one it is cut again into), with the text joined from its pieces after them.
  const bool relayout = settings().resize == RESIZE_RELAYOUT;
  const int16_t room = relayout && history.capacity < ROOM_FOR_ANY_WINDOW ? ROOM_FOR_ANY_WINDOW : history.capacity;
  const size_t lines = static_cast<size_t>(room) * HISTORY_LINE;
  const size_t ring_bytes = lines + static_cast<size_t>(room) * sizeof(history_slot_style);
  const size_t bytes = relayout ? 2 * ring_bytes + TEXT_LIMIT + 1 : ring_bytes;
  history.block = static_cast<uint8_t*>(dos_far_alloc(bytes));
  if (history.block == nullptr) return -1;
  history.ring = history.block;
  history.styles = reinterpret_cast<history_slot_style*>(history.ring + lines);
  history_clear(history.ring, history.styles, room);
  if (relayout) {
    history.spare = history.block + ring_bytes;
    history.spare_styles = reinterpret_cast<history_slot_style*>(history.spare + lines);
    history.joined = history.block + 2 * ring_bytes;
  }
  history.window_rows = console.history_rows;
  history.hidden = false;
  history.head = 0;
  history.top = 0;
  history.first_lap = 1;
  history.unseen = 0;
  history.marker_shown = 0;
  history.marker_text[0] = '\0';
  history.stamp_second = -1;
  history.timestamps = settings().timestamps;
  history.marker = settings().marker;
  if (history.timestamps) tzset();  // the stamps' time zone read now, not while the chat runs
  // The window's rows are as the console start cleared them: empty, as the ring's slots.
  history.stale = false;
  display_set_draw_hook(history_draw_window);
  return 0;
}

void history_close() {
  if (history.block == nullptr) return;
  display_set_draw_hook(nullptr);
  dos_far_free(history.block);
  history.block = nullptr;
  history.ring = nullptr;
  history.styles = nullptr;
  history.spare = nullptr;
  history.spare_styles = nullptr;
  history.joined = nullptr;
}

void history_append(const char* text) { history_append_styled(text, history_style{}); }

void history_append_styled(const char* text, const history_style& style) {
  log_text(text);  // the conversation log (console/log.h): every text the history is given
  // Without a column there is nothing to cut a line to (and the cut would never advance).
  if (text == nullptr || history.ring == nullptr || console.screen_columns <= 0) return;
  const size_t length = strnlen(text, TEXT_LIMIT + 1);
  history_source source = {nullptr, 0, reinterpret_cast<const uint8_t*>(text), static_cast<int>(length)};
  if (length > 0 && history.timestamps) {
    history_make_stamp();
    source.stamp = history.stamp;
    source.stamp_length = STAMP_LENGTH;
    source.length += STAMP_LENGTH;
  }
  const int16_t old_head = history.head;
  const bool following = history_following();
  const int pieces = history_store(source, style, following);
  const int16_t last = pieces > 0 ? history_wrap(history.head - 1) : -1;

  const int16_t rows = console.history_rows;
  if (following) {
    // Moved on by as many lines as were stored: those are the fresh rows at the bottom.
    if (pieces > 0) history_show_rows(1, rows, static_cast<int16_t>(pieces < rows ? pieces : rows));
    else history_redraw();
    // With the newest line on the last row and no marker counted or shown, the marker's
    // update would change nothing: a flood that is followed skips it.
    const bool unmarked = history.unseen == 0 && history.marker_shown == 0;
    if (history.marker && (!unmarked || history_wrap(history.top + rows) != history.head)) history_marker_update(last);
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
  history_marker_update(last);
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
  history_marker_update(-1);
}

void history_to_newest() {
  // Forward stops with the newest line on the last row, at most capacity - 1 lines on.
  if (history.ring != nullptr) history_scroll(history.capacity);
}

void history_relayout() {
  if (history.spare == nullptr) return;
  const int16_t rows = console.history_rows;
  // Where the window was: at the newest line (also when there was no window to scroll), or
  // scrolled back.
  const bool at_newest = history.hidden ? history.hidden_at_newest
                                        : history.window_rows <= 0 || history_newest_within(history.window_rows);
  // The status row was cleared with the rest of the screen: the marker is shown anew.
  history.marker_shown = 0;
  history.marker_text[0] = '\0';
  if (rows <= 0) {
    if (!history.hidden) history.hidden_at_newest = at_newest;
    history.hidden = true;
    if (history.marker) history_marker_show();
    return;
  }
  history.hidden = false;
  history_anchor anchor{at_newest ? static_cast<int16_t>(-1) : history.top};
  history_cut_again(rows + 1 > history.wanted ? static_cast<int16_t>(rows + 1) : history.wanted, &anchor);
  history.window_rows = rows;
  history_place_window(rows, anchor, !at_newest);
  history_redraw();
  history_marker_update(-1);
}

int16_t history_capacity() { return history.capacity; }
int16_t history_head() { return history.head; }
int16_t history_top() { return history.top; }
int16_t history_first_lap() { return history.first_lap; }

const uint8_t* history_slot(int16_t slot) {
  if (history.ring == nullptr || slot < 0 || slot >= history.capacity) return nullptr;
  return history_line(slot);
}

const history_slot_style* history_style_of(int16_t slot) {
  if (history.ring == nullptr || slot < 0 || slot >= history.capacity) return nullptr;
  history_name_resolve(history.styles[slot], history_line(slot));
  return &history.styles[slot];
}

void history_set_name_attr(history_name_attr attr_of) { history.name_attr = attr_of; }

int32_t history_unseen() { return history.unseen; }
