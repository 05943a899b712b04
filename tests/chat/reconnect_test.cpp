// The pause before each try to connect again: doubling from a second, never over a minute.
#include <gtest/gtest.h>

#include "chat/reconnect.h"

namespace {

TEST(ReconnectDelay, DoublesFromOneSecondUpToAMinute) {
  struct row {
    int16_t attempt;
    int16_t seconds;
  };
  const row rows[] = {{1, 1},  {2, 2},  {3, 4},   {4, 8},   {5, 16},  {6, 32},
                      {7, 60}, {8, 60}, {50, 60}, {100, 60}, {0, 1},  {-5, 1}};
  for (const row& r : rows) EXPECT_EQ(reconnect_delay_s(r.attempt), r.seconds) << r.attempt;
}

}  // namespace
