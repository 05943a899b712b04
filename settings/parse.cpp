// The settings file's lines: each key looked up in the table, its value checked against the
// key's words or range; whatever is not taken is reported and keeps the value before it.
#include "settings/parse.h"

#include <cstdio>

namespace {

struct parse_target {
  settings_values* values;
  settings_origin* origin;
};

// The key's value in a word of the table or a number in its range; false for anything else.
bool read_value(const settings_key& key, key_value_span value, int16_t* out) {
  if (key.kind == SETTINGS_NUMBER) {
    int32_t number = 0;
    if (!key_value_number(value, key.max, &number) || number < key.min) return false;
    *out = static_cast<int16_t>(number);
    return true;
  }
  for (int16_t v = key.min; v <= key.max; ++v) {
    if (key_value_is(value, key.words[v])) {
      *out = v;
      return true;
    }
  }
  return false;
}

// `"<value>" is not off, mention or all; using off` and the like, for a value not taken.
void reject_value(const key_value_text* text, const settings_key& key, key_value_span name, key_value_span value,
                  int16_t current) {
  char what[160], using_now[16];
  settings_key_text(key, current, using_now, sizeof using_now);
  if (key.kind == SETTINGS_NUMBER) {
    std::snprintf(what, sizeof what, "is not a number from %d to %d; using %s", key.min, key.max, using_now);
  } else {
    size_t used = static_cast<size_t>(std::snprintf(what, sizeof what, "is not "));
    for (int16_t v = key.min; v <= key.max && used < sizeof what; ++v) {
      const char* joint = v == key.min ? "" : v == key.max ? " or " : ", ";
      used += static_cast<size_t>(std::snprintf(what + used, sizeof what - used, "%s%s", joint, key.words[v]));
    }
    if (used < sizeof what) std::snprintf(what + used, sizeof what - used, "; using %s", using_now);
  }
  key_value_reject(text, name, value, what);
}

void set_key(void* parser, const key_value_text* text, key_value_span name, key_value_span value) {
  parse_target* target = static_cast<parse_target*>(parser);
  int index = settings_key_find(name);
  if (index < 0) {
    key_value_reject_key(text, name, "no such setting; ignored");
    return;
  }
  const settings_key& key = SETTINGS_KEYS[index];
  int16_t v = 0;
  if (!read_value(key, value, &v)) {
    reject_value(text, key, name, value, key.get(*target->values));
    return;
  }
  key.set(target->values, v);
  target->origin->line[index] = text->line;
}

}  // namespace

void settings_parse(settings_values* values, settings_origin* origin, const char* file_name, const uint8_t* bytes,
                    size_t count, key_value_report report, void* context) {
  parse_target target{values, origin};
  key_value_read(file_name, bytes, count, set_key, &target, report, context);
}
