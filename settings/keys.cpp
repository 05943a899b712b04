// The table of the settings file's keys, and the spelling of their values.
#include "settings/keys.h"

#include <cstdio>
#include <iterator>
#include <type_traits>

namespace {

// A word's index in its list is the value stored in the field, so each list keeps the order of its
// enum in settings.h: "mention" is index 1, as BELL_MENTION is. Reordering a list alone would
// still compile but change what a user's file means.
constexpr const char* OFF_ON[] = {"off", "on"};
constexpr const char* BELL[] = {"off", "mention", "all"};
constexpr const char* RESIZE[] = {"keep", "relayout"};
constexpr const char* ON_LOSS[] = {"exit", "hold"};
constexpr const char* PASTE[] = {"send", "ask"};
constexpr int16_t ON = 1;

// A field of settings_values read and written as the table's 16-bit value.
template <auto MEMBER>
int16_t get_field(const settings_values& values) {
  // Bools, the uint8_t enums and int16_t fields all fit in int16_t, so nothing is lost on the way
  // out.
  return static_cast<int16_t>(values.*MEMBER);
}
template <auto MEMBER>
void set_field(settings_values* values, int16_t value) {
  // The member expression is an lvalue, so decltype gives a reference type; it is stripped to cast
  // to the field's own type. The range is not checked here: read_value does that before the parser
  // calls set.
  values->*MEMBER = static_cast<std::remove_reference_t<decltype(values->*MEMBER)>>(value);
}

// The kind, words and range of a key of words, or of numbers; the field a key sets.
#define WORDS_OF(list) SETTINGS_WORDS, list, 0, static_cast<int16_t>(std::size(list) - 1)
// The word list is null for a number, so the kind must be tested before words is indexed.
#define NUMBERS(low, high) SETTINGS_NUMBER, nullptr, low, high
// Each field gets its own pair of instantiations, whose plain function pointers fit the table's
// get and set.
#define FIELD(name) get_field<&settings_values::name>, set_field<&settings_values::name>

}  // namespace

// The key, its values, the recommended value, the example's comment, the field.
const settings_key SETTINGS_KEYS[SETTINGS_KEY_COUNT] = {
    {"timestamps", WORDS_OF(OFF_ON), ON, "start each text in the history with the local time, HH:MM",
     FIELD(timestamps)},
    {"scrollback", NUMBERS(50, 10000), 2000, "lines the history keeps for scrolling back", FIELD(scrollback)},
    {"highlight", WORDS_OF(OFF_ON), ON, "texts that name you, and every call and pull, in bright yellow",
     FIELD(highlight)},
    {"bell", WORDS_OF(BELL), BELL_MENTION, "ring the bell on what highlight marks, or on every text", FIELD(bell)},
    {"colours", WORDS_OF(OFF_ON), ON, "each sender's [name] in a colour of its own, yours in another", FIELD(colours)},
    {"marker", WORDS_OF(OFF_ON), ON, "scrolled back, \"-- N new --\" on the last row; Ctrl-End shows the newest",
     FIELD(marker)},
    {"editing", WORDS_OF(OFF_ON), ON, "Home, End, Ctrl-A/E/K/U/W/Y and word moves on the input row", FIELD(editing)},
    {"recall", NUMBERS(0, 1000), 100, "lines sent that Ctrl-P and Ctrl-N bring back", FIELD(recall)},
    {"complete", WORDS_OF(OFF_ON), ON, "Tab completes the nicknames seen in the conversation", FIELD(complete)},
    {"resize", WORDS_OF(RESIZE), RESIZE_RELAYOUT, "on a new terminal size, keep the layout or lay the console out anew",
     FIELD(resize)},
    {"on_loss", WORDS_OF(ON_LOSS), ON_LOSS_HOLD,
     "when the connection is lost, end at once or hold the screen for a key", FIELD(on_loss)},
    {"reconnect", NUMBERS(0, 100), 5, "tries to connect again after a loss, 1, 2, 4 ... 60 s apart", FIELD(reconnect)},
    {"paste", WORDS_OF(PASTE), PASTE_ASK, "a paste of more than 3 lines: send it, or ask first", FIELD(paste)},
};

#undef WORDS_OF
#undef NUMBERS
#undef FIELD

// The index also selects the key's entry in settings_origin::line, so callers test for -1 first.
int settings_key_find(key_value_span name) {
  for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i)
    if (key_value_is(name, SETTINGS_KEYS[i].name)) return static_cast<int>(i);
  return -1;
}

// Reads a fresh settings_values, not the recommended column: scrollback gives 50 here, though 2000
// is recommended.
int16_t settings_key_default(const settings_key& key) { return key.get(settings_values{}); }

// A word key's value outside its range is printed as a number, which keeps the index inside words.
void settings_key_text(const settings_key& key, int16_t value, char* out, size_t size) {
  if (key.kind == SETTINGS_WORDS && value >= key.min && value <= key.max)
    std::snprintf(out, size, "%s", key.words[value]);
  else
    std::snprintf(out, size, "%d", value);
}

void settings_key_choices(const settings_key& key, char* out, size_t size) {
  if (key.kind == SETTINGS_NUMBER) {
    std::snprintf(out, size, "%d to %d", key.min, key.max);
    return;
  }
  // Counts the full length wanted, even when the text was cut. "off, mention, all" takes it to 3,
  // 12, then 17; with a size of 10 the loop stops at 12, before size - used could wrap.
  size_t used = 0;
  for (int16_t v = key.min; v <= key.max && used < size; ++v) {
    int n = std::snprintf(out + used, size - used, "%s%s", v == key.min ? "" : ", ", key.words[v]);
    // A negative result cast to size_t would become a huge offset.
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
}
