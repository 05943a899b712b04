// What the benchmarks need to know of the floor client: its program and the title its
// first screen shows.
#pragma once

namespace bench {

constexpr const char* FLOOR_PROGRAM = "floor_client";
constexpr const char* FLOOR_TITLE = "floor client";

}  // namespace bench
