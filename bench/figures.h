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

// One figure: "@figure<TAB>label<TAB>measured<TAB>unit<TAB>floor<TAB>goal". `floor` < 0
// prints "-" (no floor). `goal` is a limit of measured/floor ("1.5") or an absolute limit in
// the figure's unit ("<=2.0", "<0.1").
inline void print_figure(const char* label, double measured, const char* unit, double floor, const char* goal) {
  if (floor < 0) {
    std::printf("@figure\t%s\t%.6g\t%s\t-\t%s\n", label, measured, unit, goal);
  } else {
    std::printf("@figure\t%s\t%.6g\t%s\t%.6g\t%s\n", label, measured, unit, floor, goal);
  }
  std::fflush(stdout);
}

}  // namespace bench
