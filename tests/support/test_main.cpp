// main of every test program: a UTF-8 character type (the terminal's), the code page 932
// tables, then GoogleTest.
#include <gtest/gtest.h>

#include <clocale>

#include "text/cp932.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  cp932_init();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
