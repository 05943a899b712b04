// The machine-readable figure lines that scripts/bench gathers into its table, and the
// median every benchmark reports over its repeated runs.
#pragma once
#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

// The median of the values (the mean of the middle two for an even count); 0 when empty.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One figure: "@figure<TAB>label<TAB>measured<TAB>unit<TAB>floor<TAB>goal<TAB>cat". `floor`
// is the floor the goal judges (the floor client; for the server, its relay); `cat` the
// same figure for `cat` into the same kind of terminal, shown beside it. Either < 0 prints
// "-" (none). `goal` is a limit of measured/floor ("1.5"), an absolute limit in the
// figure's unit ("<=2.0", "<0.1"), or "-" for a figure shown without a goal.
inline void print_figure(const char* label, double measured, const char* unit, double floor, const char* goal,
                         double cat = -1) {
  char floor_text[32] = "-", cat_text[32] = "-";
  if (floor >= 0) std::snprintf(floor_text, sizeof floor_text, "%.6g", floor);
  if (cat >= 0) std::snprintf(cat_text, sizeof cat_text, "%.6g", cat);
  std::printf("@figure\t%s\t%.6g\t%s\t%s\t%s\t%s\n", label, measured, unit, floor_text, goal, cat_text);
  std::fflush(stdout);
}

// The largest of the values; 0 when empty.
inline double worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace bench
