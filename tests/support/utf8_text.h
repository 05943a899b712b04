// The UTF-8 form of a character, as the tests write expected screens and typed keys: the
// program's own encoder (text/utf8), so tests and program cannot disagree on it.
#pragma once
#include <string>

#include "text/utf8.h"

inline std::string utf8_of(char32_t c) {
  char bytes[4];
  return std::string(bytes, utf8_encode(c, bytes));
}
