// Shared by the whole-program benchmarks: a connected varnel on a pseudo-terminal against
// a scripted server on 127.0.0.1, and a note on how the programs were built.
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

// The example settings file of the sources (every setting at its recommended value): what
// the rows "with the example settings" run varnel with.
inline std::string example_settings_path() { return std::string(VARNEL_SOURCE_DIR) + "/doc/varnel.conf.example"; }
inline std::string example_settings() {
  std::ifstream in(example_settings_path());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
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
