// main of every test program: a UTF-8 character type (the terminal's), then GoogleTest.
#include <gtest/gtest.h>

#include <clocale>

#include "text/cp932.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
