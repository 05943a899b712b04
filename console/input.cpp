// The input line on the input row: takes one key per call from the PC keyboard, edits the
// line or scrolls the history, and redraws the row. The settings give more keys a row of the
// table (editing keys, recall, completion) and put the paste guard in front of it.
#include "console/input.h"

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "console/complete.h"
#include "console/edit.h"
#include "console/history.h"
#include "console/names.h"
#include "console/paste.h"
#include "console/recall.h"
#include "console/video.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "settings/settings.h"
#include "text/cp932.h"

namespace {

// read_key values the editor looks at outside its table: character codes, or 0xFF00 | scan
// code (read_key_of_scan); the table's rows name their keys the same way.
constexpr int16_t READ_ENTER = CHAR_ENTER;
constexpr int16_t READ_PASTE_BEGIN = read_key_of_scan(SCAN_PASTE_BEGIN);
// Ctrl and a letter: its control character (Ctrl-A is 0x01).
constexpr int16_t read_ctrl(char letter) { return static_cast<int16_t>(letter - 'A' + 1); }

// Keys of a paste taken in one call: the rest waits for the next pass, so that frames are
// still shown while a large paste is gathered.
constexpr int GATHER_KEYS_A_CALL = 8192;

// What the key before did, for the keys that go on from it: a cut adds to the cut before,
// a Tab goes on through the matches, an Escape makes b and f word moves.
enum input_last : uint8_t { LAST_OTHER, LAST_CUT, LAST_TAB, LAST_ESCAPE };

struct input_module {
  edit_line line;
  edit_cut cut;                  // the last cut, for Ctrl-Y
  input_last before = LAST_OTHER;  // what the key before the one being handled did
  input_last last = LAST_OTHER;    // what the key being handled does
  recall_ring recall;            // its slots from the far heap while the console is open
  edit_line typed;               // the line being typed when a walk through the recalled began
  complete_cycle cycle;
  paste_state paste;
};
input_module input;

// ---- Drawing ----

// Writes `text` (ASCII) across the input row instead of the line, the cursor after it.
void input_draw_notice(const char* text) {
  const int16_t columns = console.screen_columns;
  const int16_t length = static_cast<int16_t>(std::strlen(text));
  for (int16_t j = 0; j < columns; j++) {
    uint8_t* cell = video_cell(console.input_row, j);
    cell[0] = j < length ? static_cast<uint8_t>(text[j]) : 0;
    cell[1] = BAR_ATTR;
  }
  video_refresh(console.input_row, 1);
  video_set_cursor(length < columns ? length : static_cast<int16_t>(columns - 1), console.input_row);
}

// What the paste guard shows on the input row in place of the line; null when nothing.
const char* input_paste_notice(char* out, size_t size) {
  const paste_state& p = input.paste;
  if (p.phase == PASTE_ASKING) {
    std::snprintf(out, size, "paste %ld lines? (y/n)", static_cast<long>(p.lines));
    return out;
  }
  if (p.phase == PASTE_TOO_LARGE) {
    std::snprintf(out, size, "paste of %ld lines too large: dropped", static_cast<long>(p.lines));
    return out;
  }
  return nullptr;
}

// Writes the visible part of the line into the input row (or what the paste guard says
// there), then has it shown and places the cursor.
void input_draw() {
  if (console.buffer == nullptr || console.screen_columns < 1) return;
  char notice[64];
  if (const char* text = input_paste_notice(notice, sizeof notice)) {
    input_draw_notice(text);
    return;
  }
  uint8_t shown[EDIT_SIZE];
  edit_view(&input.line, console.screen_columns, shown);
  for (int16_t j = 0; j < console.screen_columns; j++) {
    uint8_t* cell = video_cell(console.input_row, j);
    cell[0] = shown[j];
    cell[1] = BAR_ATTR;
  }
  video_refresh(console.input_row, 1);
  // A full line puts the cursor past the row's right edge; the cursor service keeps only
  // 8 bits of a column, so 256 would land on column 0: stop at the last column there is.
  int column = input.line.cursor - input.line.scroll;
  if (column > DISPLAY_MAX_SIDE) column = DISPLAY_MAX_SIDE;
  video_set_cursor(static_cast<int16_t>(column), console.input_row);
}

// ---- Keys ----

// One key as the editor takes it: a read_key value and, for the lead byte of a double-byte
// character, the trail byte typed with it (-1 when none was waiting).
struct input_key {
  int16_t value;
  int16_t trail;
};

input_key input_take_key() {
  input_key key{read_key(), -1};
  if (key.value >= 0 && key.value <= 0xFF && cp932_is_lead(static_cast<uint8_t>(key.value))) key.trail = read_key();
  return key;
}

// The next key of a short paste being typed; value -1 when none is left.
input_key input_pasted_key() {
  input_key key{paste_next_key(&input.paste), -1};
  if (key.value >= 0 && cp932_is_lead(static_cast<uint8_t>(key.value))) key.trail = paste_next_key(&input.paste);
  return key;
}

// After a jump of the cursor: the view moved until the cursor is in it.
void input_follow() { edit_follow_cursor(&input.line, console.screen_columns); }

void input_backspace() { edit_backspace(&input.line); }
void input_delete() { edit_delete(&input.line); }
void input_left() { edit_left(&input.line); }
void input_right() { edit_right(&input.line); }
void input_line_up() { history_scroll(-1); }
void input_line_down() { history_scroll(1); }
void input_page_up() { history_scroll(static_cast<int16_t>(-(console.history_rows / 2))); }
void input_page_down() { history_scroll(static_cast<int16_t>(console.history_rows / 2)); }
// The `marker` setting's keys: the window to the newest line.
void input_to_newest() { history_to_newest(); }

// The editing keys (setting `editing`).
void input_home() {
  edit_move_to(&input.line, 0);
  input_follow();
}
void input_end() {
  edit_move_to(&input.line, input.line.length);
  input_follow();
}
void input_word_left() {
  edit_move_to(&input.line, edit_word_start_before(&input.line));
  input_follow();
}
void input_word_right() {
  edit_move_to(&input.line, edit_word_end_after(&input.line));
  input_follow();
}
// A cut right after a cut adds to it.
void input_cut(void (*cut)(edit_line*, edit_cut*, bool)) {
  cut(&input.line, &input.cut, input.before == LAST_CUT);
  input.last = LAST_CUT;
  input_follow();
}
void input_cut_to_end() { input_cut(edit_cut_to_end); }
void input_cut_to_start() { input_cut(edit_cut_to_start); }
void input_cut_word() { input_cut(edit_cut_word_before); }
void input_put_back() {
  edit_put(&input.line, input.cut.bytes, input.cut.length);
  input_follow();
}
// Escape: the next key b or f is a word move (Alt-B and Alt-F arrive as Escape, then b or f).
void input_meta() { input.last = LAST_ESCAPE; }

// Recall (setting `recall`): the line being typed is kept when a walk begins and comes back
// past the newest line.
void input_recall_back() {
  const bool walking = recall_walking(&input.recall);
  const uint8_t* text = nullptr;
  int16_t length = 0;
  if (recall_back(&input.recall, &text, &length) != RECALL_SHOWN) return;
  if (!walking) input.typed = input.line;
  edit_set(&input.line, text, length);
  input_follow();
}
void input_recall_forward() {
  const uint8_t* text = nullptr;
  int16_t length = 0;
  switch (recall_forward(&input.recall, &text, &length)) {
    case RECALL_SHOWN: edit_set(&input.line, text, length); break;
    case RECALL_TYPED: input.line = input.typed; break;
    case RECALL_STAYS: return;
  }
  input_follow();
}

// Completion (setting `complete`): a Tab right after a Tab goes on through the matches.
void input_complete() {
  const char* names[NAMES_MAX + 1];
  const int count = names_in_order(names);
  complete_tab(&input.line, &input.cycle, names, count, input.before == LAST_TAB);
  input.last = LAST_TAB;
  input_follow();
}

// The paste guard (setting `paste = ask`): the begin marker starts gathering the paste.
void input_paste_begin() { paste_begin(&input.paste, clock_ms()); }

bool input_editing() { return settings().editing; }
bool input_recalling() { return input.recall.capacity > 0; }
bool input_completing() { return settings().complete; }
bool input_guarding_pastes() { return settings().paste == PASTE_ASK; }
bool input_marking() { return settings().marker; }

// What each key the editor knows does: one row a key. A row with a setting acts only while
// the setting is on; a key without a row in force and without a character (below 0x20: the
// other control characters, every other scan code) changes nothing and only redisplays.
struct input_binding {
  int16_t key;
  void (*edit)();     // null for the row that finishes the line
  bool (*when)();     // the setting that gives the row its meaning; null: always
};
constexpr input_binding INPUT_BINDINGS[] = {
    {READ_ENTER, nullptr, nullptr},
    {CHAR_BACKSPACE, input_backspace, nullptr},
    {read_key_of_scan(SCAN_DELETE), input_delete, nullptr},
    {read_key_of_scan(SCAN_LEFT), input_left, nullptr},
    {read_key_of_scan(SCAN_RIGHT), input_right, nullptr},
    {read_key_of_scan(SCAN_UP), input_line_up, nullptr},
    {read_key_of_scan(SCAN_DOWN), input_line_down, nullptr},
    {read_key_of_scan(SCAN_PGUP), input_page_up, nullptr},
    {read_key_of_scan(SCAN_PGDN), input_page_down, nullptr},
    {read_key_of_scan(SCAN_HOME), input_home, input_editing},
    {read_ctrl('A'), input_home, input_editing},
    {read_key_of_scan(SCAN_END), input_end, input_editing},
    {read_ctrl('E'), input_end, input_editing},
    {read_ctrl('K'), input_cut_to_end, input_editing},
    {read_ctrl('U'), input_cut_to_start, input_editing},
    {read_ctrl('W'), input_cut_word, input_editing},
    {read_ctrl('Y'), input_put_back, input_editing},
    {read_key_of_scan(SCAN_CTRL_LEFT), input_word_left, input_editing},
    {read_key_of_scan(SCAN_CTRL_RIGHT), input_word_right, input_editing},
    {CHAR_ESCAPE, input_meta, input_editing},
    {read_ctrl('P'), input_recall_back, input_recalling},
    {read_key_of_scan(SCAN_ALT_UP), input_recall_back, input_recalling},
    {read_ctrl('N'), input_recall_forward, input_recalling},
    {read_key_of_scan(SCAN_ALT_DOWN), input_recall_forward, input_recalling},
    {CHAR_TAB, input_complete, input_completing},
    {READ_PASTE_BEGIN, input_paste_begin, input_guarding_pastes},
    // The `marker` setting: Alt-End and Ctrl-End bring the history to its newest line.
    {read_key_of_scan(SCAN_ALT_END), input_to_newest, input_marking},
    {read_key_of_scan(SCAN_CTRL_END), input_to_newest, input_marking},
};
// The keys that mean more right after an Escape (the Alt key as the terminal sends it);
// any other key after an Escape is itself.
constexpr input_binding INPUT_AFTER_ESCAPE[] = {
    {'b', input_word_left, input_editing},
    {'B', input_word_left, input_editing},
    {'f', input_word_right, input_editing},
    {'F', input_word_right, input_editing},
};

template <size_t N>
const input_binding* input_binding_in(const input_binding (&table)[N], int16_t key) {
  for (const input_binding& b : table)
    if (b.key == key && (b.when == nullptr || b.when())) return &b;
  return nullptr;
}

// A typed character: inserted at the cursor. A lead byte without its trail (none waiting, or
// a key that cannot be one) is dropped rather than stored.
void input_insert(const input_key& key) {
  if (key.value < 0x20) return;  // no character: nothing to insert
  const uint8_t b = static_cast<uint8_t>(key.value);
  if (!cp932_is_lead(b)) {
    edit_insert_single(&input.line, b);
    return;
  }
  if (key.trail < 0 || key.trail > 0xFF || !cp932_is_trail(static_cast<uint8_t>(key.trail))) return;
  edit_insert_double(&input.line, b, static_cast<uint8_t>(key.trail));
}

// A key on the line: Enter finishes it (1, the line in dest), every other key edits or
// scrolls and the row is redisplayed (0).
int16_t input_act(const input_key& key, char* dest, int16_t limit) {
  input.before = input.last;
  input.last = LAST_OTHER;
  const input_binding* binding = nullptr;
  if (input.before == LAST_ESCAPE) binding = input_binding_in(INPUT_AFTER_ESCAPE, key.value);
  if (binding == nullptr) binding = input_binding_in(INPUT_BINDINGS, key.value);
  if (binding != nullptr && binding->edit == nullptr) {
    edit_finish(&input.line, dest, limit);
    if (dest != nullptr && limit >= 1) recall_add(&input.recall, dest);
    return INPUT_FINISHED;
  }
  if (binding != nullptr) binding->edit();
  else input_insert(key);
  edit_update_view(&input.line, console.screen_columns);
  input_draw();
  return 0;
}

// ---- The paste guard ----

// The paste has ended (its end marker, or the gap after its last key): what it shows.
void input_paste_ended() {
  paste_end(&input.paste);
  input_draw();
}

// Gathers the keys of a paste, `first` and those waiting behind it, up to its end marker.
void input_gather(input_key first) {
  paste_state* p = &input.paste;
  input_key key = first;
  const int64_t now = clock_ms();  // the keys of one call are taken at once, without a wait
  for (int taken = 1;; ++taken) {
    if (key.value == read_key_of_scan(SCAN_PASTE_END)) {
      input_paste_ended();
      return;
    }
    if (key.value == READ_ENTER) paste_line_end(p, now);
    else if (key.value >= 0x20 && key.value <= 0xFF) paste_character(p, static_cast<uint8_t>(key.value), key.trail, now);
    else paste_other_key(p, now);
    if (taken >= GATHER_KEYS_A_CALL || !dos_input_status()) return;
    key = input_take_key();
  }
}

}  // namespace

int16_t read_key() {
  pc_key key = 0;
  if (!bios_key_peek(&key)) return -1;
  if ((key & 0xFF) != 0) return dos_direct_input();
  return read_key_of_scan(static_cast<uint8_t>(bios_key_read() >> 8));
}

int16_t input_open() {
  input_close();
  input.cut.length = 0;
  input.before = input.last = LAST_OTHER;
  paste_drop(&input.paste);
  const int16_t lines = settings().recall;
  if (lines <= 0) return 0;
  void* slots = dos_far_alloc(static_cast<size_t>(lines) * RECALL_SLOT);
  if (slots == nullptr) return -1;
  recall_use(&input.recall, static_cast<uint8_t*>(slots), lines);
  return 0;
}

void input_close() {
  if (input.recall.slots != nullptr) dos_far_free(input.recall.slots);
  recall_use(&input.recall, nullptr, 0);
}

void input_reset() {
  edit_clear(&input.line);
  recall_end_walk(&input.recall);
  input.cycle.active = false;
  input.before = input.last = LAST_OTHER;
  input_draw();
}

void input_relayout() {
  input.line.scroll = 0;
  input_follow();
  input.typed.scroll = 0;  // the line put aside by recall, when it comes back
  input_draw();
}

int16_t input_poll(char* dest, int16_t limit) {
  const bool waiting = dos_input_status();
  paste_state* p = &input.paste;
  // A paste whose end marker never came ends once it has been quiet for the gap; what
  // follows is keys again.
  if (p->phase == PASTE_GATHERING && paste_gap_passed(p, clock_ms())) input_paste_ended();
  // What the paste guard was told to send goes first, a line a call.
  if (p->phase == PASTE_SENDING && paste_next_line(p, dest, limit)) return INPUT_PASTED;
  input_key key{-1, -1};
  if (p->phase == PASTE_TYPING) key = input_pasted_key();
  if (key.value < 0) {
    if (!waiting) return 0;
    key = input_take_key();
  }
  switch (p->phase) {
    case PASTE_GATHERING: input_gather(key); return 0;
    case PASTE_ASKING:
      // The answer; a new paste instead of one is no answer but drops the one asked about.
      if (key.value != READ_PASTE_BEGIN) {
        paste_answer(p, key.value);
        input_draw();
        return 0;
      }
      paste_drop(p);
      break;
    case PASTE_TOO_LARGE: paste_drop(p); break;  // said until this key, which then acts
    default: break;
  }
  return input_act(key, dest, limit);
}

bool input_busy() { return input.paste.phase == PASTE_TYPING || input.paste.phase == PASTE_SENDING; }

void input_paste_forget() {
  if (input.paste.phase == PASTE_NONE) return;
  paste_drop(&input.paste);
  input_draw();
}

int32_t input_wait_bound_ms() {
  // No clock read without a paste gathered: the chat loop asks before each of its waits.
  if (input.paste.phase != PASTE_GATHERING) return -1;
  const int64_t left = paste_gap_left(&input.paste, clock_ms());
  return static_cast<int32_t>(left < PASTE_GAP_MS + 1 ? left : PASTE_GAP_MS + 1);
}

int16_t input_length() { return input.line.length; }
int16_t input_cursor() { return input.line.cursor; }
int16_t input_scroll() { return input.line.scroll; }
const uint8_t* input_bytes() { return input.line.bytes; }
