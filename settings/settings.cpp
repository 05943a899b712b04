// The settings in force for the whole run.
#include "settings/settings.h"

namespace {

struct {
  settings_values values;
} state;

}  // namespace

const settings_values& settings() { return state.values; }

void settings_use(const settings_values& values) { state.values = values; }
