// The console on the in-memory display for its unit tests: the geometry as the console start
// finds it, every cell cleared in the text attribute and an empty ring, but no title and no
// input row drawn, and no request recorded yet: a test sees only the requests it causes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "console/history.h"
#include "console/video.h"
#include "pc/bios.h"
#include "tests/support/memory_display.h"

class MemoryConsole : public testing::Test {
 protected:
  // `shadow`: the DOS/V shadow buffer, else the colour text memory.
  void open(int columns, int rows, bool shadow = true) {
    memory_display_use(static_cast<uint8_t>(columns), static_cast<uint8_t>(rows), shadow);
    ASSERT_EQ(display_open(), 0);
    console.buffer = shadow ? bios_shadow_buffer() : bios_text_memory();
    console.screen_columns = static_cast<int16_t>(columns);
    console.screen_rows = static_cast<int16_t>(rows);
    console.history_rows = static_cast<int16_t>(rows - 3);
    console.input_row = static_cast<int16_t>(rows - 2);
    for (int16_t r = 0; r < rows; ++r) {
      for (int16_t k = 0; k < columns; ++k) video_cell(r, k)[1] = TEXT_ATTR;
    }
    ASSERT_EQ(history_open(), 0);
    memory_display_clear();
  }
  void TearDown() override {
    history_close();
    display_close();
  }
};
