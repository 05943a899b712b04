// The terminal's key sequences as PC keys: one table, filled from the built-in forms and the
// terminal's description (terminfo key capabilities) when the terminal is taken.
#include "pc/keymap.h"

#include <cstring>

namespace {

constexpr pc_key scan_key(uint8_t scan) { return pc_key_of(scan, 0); }

// Each PC key the terminal can send as a sequence: its terminfo capability (null when the
// description has none for it) and the forms terminals send whatever their description
// says (cursor keys in and out of application mode, vt220, rxvt and Linux console forms,
// xterm's modifiers).
struct keymap_key {
  pc_key key;
  const char* capability;
  const char* forms[4];
};
constexpr keymap_key KEYMAP_KEYS[] = {
    {PC_KEY_ENTER, "kent", {"\r", "\n"}},
    {PC_KEY_BACKSPACE, "kbs", {"\x08", "\x7f"}},
    {PC_KEY_TAB, nullptr, {"\t"}},
    {scan_key(SCAN_UP), "kcuu1", {"\x1b[A", "\x1bOA"}},
    {scan_key(SCAN_DOWN), "kcud1", {"\x1b[B", "\x1bOB"}},
    {scan_key(SCAN_RIGHT), "kcuf1", {"\x1b[C", "\x1bOC"}},
    {scan_key(SCAN_LEFT), "kcub1", {"\x1b[D", "\x1bOD"}},
    {scan_key(SCAN_HOME), "khome", {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~"}},
    {scan_key(SCAN_END), "kend", {"\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~"}},
    {scan_key(SCAN_INSERT), "kich1", {"\x1b[2~"}},
    {scan_key(SCAN_DELETE), "kdch1", {"\x1b[3~"}},
    {scan_key(SCAN_PGUP), "kpp", {"\x1b[5~"}},
    {scan_key(SCAN_PGDN), "knp", {"\x1b[6~"}},
    {scan_key(SCAN_F1), "kf1", {"\x1b[11~", "\x1b[[A"}},
    {scan_key(SCAN_F1 + 1), "kf2", {"\x1b[12~", "\x1b[[B"}},
    {scan_key(SCAN_F1 + 2), "kf3", {"\x1b[13~", "\x1b[[C"}},
    {scan_key(SCAN_F1 + 3), "kf4", {"\x1b[14~", "\x1b[[D"}},
    {scan_key(SCAN_F1 + 4), "kf5", {"\x1b[[E"}},
    {scan_key(SCAN_F1 + 5), "kf6", {}},
    {scan_key(SCAN_F1 + 6), "kf7", {}},
    {scan_key(SCAN_F1 + 7), "kf8", {}},
    {scan_key(SCAN_F1 + 8), "kf9", {}},
    {scan_key(SCAN_F10), "kf10", {}},
    {scan_key(SCAN_F11), "kf11", {}},
    {scan_key(SCAN_F12), "kf12", {}},
    {scan_key(SCAN_CTRL_LEFT), "kLFT5", {"\x1b[1;5D", "\x1bOd"}},
    {scan_key(SCAN_CTRL_RIGHT), "kRIT5", {"\x1b[1;5C", "\x1bOc"}},
    {scan_key(SCAN_CTRL_END), "kEND5", {"\x1b[1;5F", "\x1b[8^"}},
    {scan_key(SCAN_ALT_END), "kEND3", {"\x1b[1;3F"}},
    {scan_key(SCAN_ALT_UP), "kUP3", {"\x1b[1;3A"}},
    {scan_key(SCAN_ALT_DOWN), "kDN3", {"\x1b[1;3B"}},
    {scan_key(SCAN_PASTE_BEGIN), nullptr, {"\x1b[200~"}},
    {scan_key(SCAN_PASTE_END), nullptr, {"\x1b[201~"}},
};
constexpr int ROWS_MAX = 4 * static_cast<int>(sizeof KEYMAP_KEYS / sizeof KEYMAP_KEYS[0]) + 32;

struct keymap_row {
  uint8_t bytes[KEYMAP_SEQUENCE_MAX];
  uint8_t length;
  pc_key key;
};

struct keymap_state {
  keymap_row rows[ROWS_MAX];
  int count = 0;
  bool ready = false;  // the built-in rows are in
};
keymap_state km;

// True for a sequence a row may hold: one control byte other than NUL, Ctrl-C and ESC (ESC
// alone is the Escape key's to decide), or ESC and up to KEYMAP_SEQUENCE_MAX - 1 bytes more.
bool keymap_acceptable(const char* sequence, size_t length) {
  if (length == 0 || length > KEYMAP_SEQUENCE_MAX) return false;
  const uint8_t first = static_cast<uint8_t>(sequence[0]);
  if (length > 1) return first == CHAR_ESCAPE;
  return (first < 0x20 || first == 0x7F) && first != 0 && first != CHAR_CTRL_C && first != CHAR_ESCAPE;
}

// Adds a row unless its sequence is one already (the first row of a sequence decides).
void keymap_add(const char* sequence, pc_key key) {
  if (sequence == nullptr || km.count == ROWS_MAX) return;
  const size_t length = std::strlen(sequence);
  if (!keymap_acceptable(sequence, length)) return;
  for (int i = 0; i < km.count; ++i)
    if (km.rows[i].length == length && std::memcmp(km.rows[i].bytes, sequence, length) == 0) return;
  keymap_row& row = km.rows[km.count++];
  std::memcpy(row.bytes, sequence, length);
  row.length = static_cast<uint8_t>(length);
  row.key = key;
}

void keymap_add_forms() {
  for (const keymap_key& k : KEYMAP_KEYS)
    for (const char* form : k.forms) keymap_add(form, k.key);
  km.ready = true;
}

}  // namespace

void keymap_reset() {
  km.count = 0;
  keymap_add_forms();
}

void keymap_load(const char* (*lookup)(const char* capability)) {
  km.count = 0;
  for (const keymap_key& k : KEYMAP_KEYS)
    if (k.capability != nullptr) keymap_add(lookup(k.capability), k.key);
  keymap_add_forms();
}

keymap_result keymap_match(const uint8_t* bytes, int length, pc_key* key) {
  if (!km.ready) keymap_reset();
  *key = 0;
  if (length < 1 || length > KEYMAP_SEQUENCE_MAX) return KEYMAP_NONE;
  bool longer = false;
  for (int i = 0; i < km.count; ++i) {
    const keymap_row& row = km.rows[i];
    if (row.length < length || std::memcmp(row.bytes, bytes, static_cast<size_t>(length)) != 0) continue;
    if (row.length == length) *key = row.key;
    else longer = true;
  }
  if (longer) return KEYMAP_PREFIX;
  return *key != 0 ? KEYMAP_KEY : KEYMAP_NONE;
}
