// The status row: a short notice on the screen's last row, drawn and shown at once.
#include "console/status.h"

#include <cstring>

#include "console/video.h"
#include "pc/bios.h"
#include "text/render.h"

namespace {

struct status_module {
  char text[DISPLAY_MAX_SIDE + 1] = "";  // the text the row holds, as cut to it ("": none)
};
status_module status;

// The status row, or -1 when the screen has none below the input row.
int16_t status_row() {
  const int16_t row = static_cast<int16_t>(console.screen_rows - 1);
  return console.buffer != nullptr && row > console.input_row ? row : -1;
}

}  // namespace

void status_show(const char* text, uint8_t attr) {
  const int16_t row = status_row();
  if (row < 0) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
  const int length = render_piece_length(bytes, static_cast<int>(std::strlen(text != nullptr ? text : "")),
                                         console.screen_columns);
  for (int16_t k = 0; k < console.screen_columns; ++k) {
    uint8_t* cell = video_cell(row, k);
    cell[0] = k < length ? bytes[k] : 0;
    cell[1] = length > 0 ? attr : TEXT_ATTR;
  }
  std::memcpy(status.text, bytes, static_cast<size_t>(length));
  status.text[length] = '\0';
  video_refresh(row, 1);
}

void status_clear() {
  if (status_shown()) status_show(nullptr, TEXT_ATTR);
}

bool status_shown() { return status.text[0] != '\0'; }

const char* status_text() { return status.text; }

void status_forget() { status.text[0] = '\0'; }
