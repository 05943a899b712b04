// Taking the text screen over for the conversation (geometry, cleared screen, title row,
// history ring, empty input line), laying it out anew on a new size (resize = relayout),
// and giving it back at the end.
#include "console/screen.h"

#include <cstdio>

#include "console/history.h"
#include "console/hold.h"
#include "console/input.h"
#include "console/status.h"
#include "console/video.h"
#include "pc/bios.h"
#include "settings/settings.h"

namespace {

constexpr char TITLE[] = "Varnel client for DOS version 1.00";

struct screen_module {
  bool display_taken = false;  // display_open succeeded and display_close is still due
  bool close_due = false;      // screen_open ran since the last screen_close
  const char* failure = nullptr;  // why the last screen_open found no display
};

screen_module screen;

// Every cell empty in the text attribute; the title in row 0, the whole row in the bar
// attribute; then the whole screen shown.
void screen_draw_frame() {
  for (int16_t r = 0; r < console.screen_rows; ++r) {
    for (int16_t k = 0; k < console.screen_columns; ++k) {
      uint8_t* cell = video_cell(r, k);
      cell[0] = 0;
      cell[1] = TEXT_ATTR;
    }
  }
  for (int16_t k = 0; k < console.screen_columns && TITLE[k] != '\0'; ++k) {
    video_cell(0, k)[0] = static_cast<uint8_t>(TITLE[k]);
  }
  for (int16_t k = 0; k < console.screen_columns; ++k) video_cell(0, k)[1] = BAR_ATTR;
  video_refresh(0, console.screen_rows);
}

// The rows below the title for a screen of screen_rows rows: the history window, then the
// input row (kept on the screen of a one-row one), then the status row where there is one.
void screen_place_rows() {
  console.history_rows = static_cast<int16_t>(console.screen_rows - 3);
  console.input_row = static_cast<int16_t>(console.screen_rows >= 2 ? console.screen_rows - 2 : 0);
}

// The display has a new size: the screen cleared and titled at it, the rows placed anew,
// and what each showed shown again there: the held screen's notice, the history cut again
// with the marker, the input line with its view and cursor (or the paste guard's question).
// The display calls it in ordinary context, between two steps of the chat loop.
void screen_relayout() {
  video_find_geometry();
  screen_draw_frame();
  status_forget();
  screen_place_rows();
  hold_relayout();
  history_relayout();
  input_relayout();
}

}  // namespace

const char* screen_failure() { return screen.failure; }

int16_t screen_open() {
  screen.close_due = true;
  screen.failure = nullptr;
  if (display_open() != 0) {
    screen.failure = display_failure();
    return -1;
  }
  screen.display_taken = true;
  video_find_geometry();
  screen_draw_frame();
  status_forget();  // the row below the input row was cleared with the rest
  hold_forget();
  screen_place_rows();
  if (history_open() != 0) return -1;
  if (input_open() != 0) return -1;
  input_reset();
  if (settings().resize == RESIZE_RELAYOUT) display_set_resize_hook(screen_relayout);
  return 0;
}

void screen_close() {
  if (!screen.close_due) return;
  screen.close_due = false;
  // The erase only where the console drew (a console that never opened leaves the user's
  // screen, or the file standard output goes to, alone). Before the terminal is given back,
  // so that it lands on the console's own screen, and after the last frame, so that nothing
  // of it is drawn over the erased screen.
  if (screen.display_taken) {
    display_flush();
    std::printf("%s", "\x1b[2J");
    std::fflush(stdout);
  }
  display_set_resize_hook(nullptr);
  history_close();
  input_close();
  if (screen.display_taken) {
    screen.display_taken = false;
    display_close();
  }
}
