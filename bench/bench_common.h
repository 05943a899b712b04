// Shared by the whole-program benchmarks: a connected varnel on a pseudo-terminal against
// a scripted server on 127.0.0.1, and a note on how the programs were built.
#pragma once
#include <cstdio>

#include "tests/e2e/client_session.h"

namespace bench {

// Figures from a build under the sanitizers are far above those of a plain build.
inline void print_build_note() {
#if defined(__SANITIZE_ADDRESS__)
  std::printf("note: built with sanitizers; for meaningful figures build with -DVARNEL_SANITIZE=OFF\n");
#else
  std::printf("note: built without sanitizers\n");
#endif
}

// Starts varnel against s.server and answers its BEGIN, so the console is in its steady
// state. False (with a message) when that fails.
inline bool connect(e2e::client_session& s) {
  if (!s.connect()) {
    std::fprintf(stderr, "varnel did not connect and show its console\n");
    return false;
  }
  s.server.send("BEGIN\nbench\nready\n\n");
  s.server.read_until("\n\n", 10000);  // its WHOALL
  return s.screen.wait_for_text("ready", 10000);
}

}  // namespace bench
