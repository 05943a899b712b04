// The one millisecond clock of the program, its server and its tests: monotonic, so that
// waits and deadlines never jump with the wall clock.
#pragma once
#include <time.h>

#include <cstdint>

inline int64_t clock_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
