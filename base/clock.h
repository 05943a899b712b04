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

// The same clock in microseconds: for timing what the program itself does (a frame's
// writing), where milliseconds are too coarse.
inline int64_t clock_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The same clock read coarsely: never ahead of clock_ms and behind it by a few ms (the
// kernel's tick, more on a busy virtual machine), but several times cheaper to read. For
// the busy loop's look at whether an interval begun at a clock_ms time is over: so looked
// at, it is never shorter than asked, only a few ms longer. Deadlines keep clock_ms.
inline int64_t clock_coarse_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
