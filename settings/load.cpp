// Where the settings file is looked for, its one reading at start, and where each value in
// force came from.
#include "settings/load.h"

#include <cstdlib>
#include <cstring>

#include "settings/parse.h"
#include "settings/settings.h"
#include "text/key_value.h"
#include "text/key_value_file.h"

namespace {

struct {
  settings_origin origin;                                 // the line of each value in force
  char file[key_value_shown_size(KEY_VALUE_NAME_SHOWN)];  // the file read, as messages name it
} state;

// `base` + `tail` in a new block (free it); null when there is no memory.
char* joined(const char* base, const char* tail) {
  size_t a = std::strlen(base), b = std::strlen(tail);
  char* path = static_cast<char*>(std::malloc(a + b + 1));
  if (path == nullptr) return nullptr;
  std::memcpy(path, base, a);
  std::memcpy(path + a, tail, b + 1);
  return path;
}

// The file to read, in a new block (free it); null when there is none to look for. *named:
// the user named this very file.
char* settings_path(bool* named) {
  const char* given = std::getenv("VARNEL_CONFIG");
  *named = given != nullptr && given[0] != '\0';
  if (*named) return joined(given, "");
  // A relative XDG_CONFIG_HOME is no directory at all (the XDG base directory rules).
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return joined(xdg, "/varnel/varnel.conf");
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return joined(home, "/.config/varnel/varnel.conf");
  return nullptr;
}

}  // namespace

void settings_load() {
  state.origin = settings_origin{};
  state.file[0] = '\0';
  settings_values values;
  bool named = false;
  char* path = settings_path(&named);
  key_value_file file;
  // A link the user put where the file goes is their file, even when it leads nowhere.
  key_value_absence absence = named ? KEY_VALUE_ABSENCE_SAID : KEY_VALUE_ABSENCE_UNLESS_LINK;
  if (path != nullptr && key_value_file_read(path, SETTINGS_FILE_MAX_BYTES, absence, &file) == KEY_VALUE_FILE_READ) {
    key_value_show(key_value_of(path), KEY_VALUE_NAME_SHOWN, state.file, sizeof state.file);
    key_value_tally tally;
    settings_parse(&values, &state.origin, path, file.bytes, file.count, key_value_to_stderr, &tally);
    key_value_tally_end(&tally, path);
    key_value_file_free(&file);
  }
  std::free(path);
  settings_use(values);
}

void settings_print(FILE* out) {
  const settings_values& values = settings();
  for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
    const settings_key& key = SETTINGS_KEYS[i];
    char value[16];
    settings_key_text(key, key.get(values), value, sizeof value);
    if (state.origin.line[i] == 0)
      std::fprintf(out, "%s = %s   (default)\n", key.name, value);
    else
      std::fprintf(out, "%s = %s   (%s:%lu)\n", key.name, value, state.file, state.origin.line[i]);
  }
}
