// The parser of the settings file's text: "key = value" lines over a byte range.
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings/keys.h"
#include "settings/settings.h"
#include "text/key_value.h"

// Where each key's value came from: the line of the text that set it, 0 for none (the
// default). Indexed as SETTINGS_KEYS.
struct settings_origin {
  unsigned long line[SETTINGS_KEY_COUNT] = {};
};

// Applies the lines of a settings text over *values, the later of two lines of one key
// winning, and notes in *origin the line each key took its value from. An unknown key or a
// value its key does not take is reported as "<file_name>:<line>: <key>: ..." and changes
// nothing. Pure: any bytes, any length; `report` may be null.
void settings_parse(settings_values* values, settings_origin* origin, const char* file_name, const uint8_t* bytes,
                    size_t count, key_value_report report, void* context);
