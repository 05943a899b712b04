// The bell: the rule of once a second, and a ring reaching the display's bell service.
#include <gtest/gtest.h>

#include "console/bell.h"
#include "pc/bios.h"
#include "tests/support/memory_display.h"

namespace {

TEST(BellRule, AtMostOnceASecond) {
  struct due_case {
    int64_t now, last;
    bool due;
  };
  // Exactly 1000 after the last ring is due, 999 is not: 1999 - 1000 stays silent, 2000 - 1000
  // rings. A last ring at 0 counts as a real one, so only -1 stands for never.
  const due_case cases[] = {
      {5, -1, true},           {1000, -1, true},   // never rung: at once
      {1000, 1000, false},     {1999, 1000, false}, {2000, 1000, true}, {86400000, 1000, true},
      {1000, 999, false},      {0, 0, false},
  };
  for (const due_case& c : cases) EXPECT_EQ(bell_due(c.now, c.last), c.due) << c.now << " after " << c.last;
}

int bells_recorded() {
  const memory_record* records = nullptr;
  const int n = memory_display_records(&records);
  int bells = 0;
  // The comparison adds 1 for a bell and 0 for any other kind of request.
  for (int i = 0; i < n; ++i) bells += records[i].kind == MEMORY_BELL;
  return bells;
}

TEST(BellRule, RingsTheDisplaysBellOnceForTextsThatComeTogether) {
  memory_display_use(80, 25, true);
  ASSERT_EQ(display_open(), 0);
  bell_forget();
  for (int i = 0; i < 50; ++i) bell_ring();
  EXPECT_EQ(bells_recorded(), 1);
  // Forgetting the last ring makes the next one due at once, without waiting out the second; the
  // count is cumulative, hence 2.
  bell_forget();
  bell_ring();
  EXPECT_EQ(bells_recorded(), 2);
  display_close();
}

}  // namespace
