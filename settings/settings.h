// The user's settings, read once at start from the settings file (settings/load.h). A
// default-constructed value is the program without a settings file.
#pragma once
#include <cstdint>

enum settings_bell : uint8_t { BELL_OFF, BELL_MENTION, BELL_ALL };
enum settings_resize : uint8_t { RESIZE_KEEP, RESIZE_RELAYOUT };
enum settings_on_loss : uint8_t { ON_LOSS_EXIT, ON_LOSS_HOLD };
enum settings_paste : uint8_t { PASTE_SEND, PASTE_ASK };

// Each field's key, values and meaning are in the table of settings/keys.cpp.
struct settings_values {
  bool timestamps = false;
  int16_t scrollback = 50;  // 50..10000 lines
  bool highlight = false;
  settings_bell bell = BELL_OFF;
  bool colours = false;
  bool marker = false;
  bool editing = false;
  int16_t recall = 0;  // 0..1000 lines
  bool complete = false;
  settings_resize resize = RESIZE_KEEP;
  settings_on_loss on_loss = ON_LOSS_EXIT;
  int16_t reconnect = 0;  // 0..100 tries
  settings_paste paste = PASTE_SEND;
};

// The values in force: the defaults until settings_use.
const settings_values& settings();
// Puts `values` in force (the loader does at start; tests do as they need).
void settings_use(const settings_values& values);
