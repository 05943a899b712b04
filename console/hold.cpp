// Holding the screen: why on the status row, the scroll keys through the input line's own
// table, and the key that ends it.
#include "console/hold.h"

#include <cstddef>
#include <cstring>

#include "console/input.h"
#include "console/status.h"
#include "console/video.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "text/cp932.h"

namespace {

constexpr char PRESS_ANY_KEY[] = " -- press any key";
constexpr size_t PRESS_ANY_KEY_LENGTH = sizeof PRESS_ANY_KEY - 1;
// The longest reason given (a network failure's words and a server text of 255 bytes) and
// the words after it.
constexpr size_t HOLD_TEXT_SIZE = 512;

struct hold_module {
  bool holding = false;
  char why[HOLD_TEXT_SIZE] = "";  // the reason, as hold_begin was given it (cut to the room)
};
hold_module hold;

// Up, Down, PgUp and PgDn: the keys that still move the history while the screen is held.
bool hold_scrolls(pc_key key) {
  if ((key & 0xFF) != 0) return false;
  const uint8_t scan = static_cast<uint8_t>(key >> 8);
  return scan == SCAN_UP || scan == SCAN_DOWN || scan == SCAN_PGUP || scan == SCAN_PGDN;
}

// The status row says why and " -- press any key".
void hold_show() {
  // One byte a cell: the reason gets the columns the words after it leave (all of the text's
  // room when the row is too narrow for both, and the row shows what fits).
  const size_t columns = console.screen_columns > 0 ? static_cast<size_t>(console.screen_columns) : 0;
  size_t room = HOLD_TEXT_SIZE - PRESS_ANY_KEY_LENGTH;
  if (columns > PRESS_ANY_KEY_LENGTH && columns - PRESS_ANY_KEY_LENGTH + 1 < room)
    room = columns - PRESS_ANY_KEY_LENGTH + 1;
  char text[HOLD_TEXT_SIZE];
  const size_t length = cp932_copy(text, room, hold.why);
  std::memcpy(text + length, PRESS_ANY_KEY, sizeof PRESS_ANY_KEY);
  status_show(text, BAR_ATTR);
}

}  // namespace

void hold_begin(const char* why) {
  while (dos_input_status()) read_key();
  // A paste question left on the input row would take the key that ends the program for
  // its answer.
  input_paste_forget();
  cp932_copy(hold.why, sizeof hold.why - PRESS_ANY_KEY_LENGTH, why);
  hold.holding = true;
  hold_show();
}

void hold_relayout() {
  if (hold.holding) hold_show();
}

void hold_forget() { hold.holding = false; }

bool hold_key_step() {
  if (!dos_input_status()) return false;
  pc_key key = 0;
  if (bios_key_peek(&key) && hold_scrolls(key)) {
    char unused[2];
    input_poll(unused, sizeof unused);  // the input line's own row for the key scrolls
    return false;
  }
  read_key();
  hold.holding = false;
  return true;
}
