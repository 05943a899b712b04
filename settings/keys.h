// The keys of the settings file, in one table: each key's name, its values, the field of
// settings_values it sets, and the example file's recommended value and comment. The parser,
// `varnel --settings` and the test of doc/varnel.conf.example all read this table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings/settings.h"
#include "text/key_value.h"

enum settings_kind : uint8_t {
  SETTINGS_WORDS,   // one of a list of words ("off", "on"); the value is the word's index
  SETTINGS_NUMBER,  // a number in decimal digits from `min` to `max`
};

struct settings_key {
  const char* name;
  settings_kind kind;
  const char* const* words;  // SETTINGS_WORDS: max + 1 words, in the order of their values
  int16_t min, max;          // the values the key takes (for words: 0 and the last index)
  int16_t recommended;       // what the example file sets
  const char* comment;       // the example file's words on the key (its values follow them)
  int16_t (*get)(const settings_values& values);
  void (*set)(settings_values* values, int16_t value);
};

constexpr size_t SETTINGS_KEY_COUNT = 13;
extern const settings_key SETTINGS_KEYS[SETTINGS_KEY_COUNT];

// The index of the key named `name` (ASCII letters in any case); -1 when there is none.
int settings_key_find(key_value_span name);
// The key's value without a settings file.
int16_t settings_key_default(const settings_key& key);
// The value as the file spells it ("on", "mention", "2000") into `out`.
void settings_key_text(const settings_key& key, int16_t value, char* out, size_t size);
// The values the key takes, as a list ("off, mention, all") or a range ("50 to 10000").
void settings_key_choices(const settings_key& key, char* out, size_t size);
