// The ring of lines sent and the walk through it: which lines are kept, how many, and what
// each step back and forward shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/recall.h"

namespace {

// A step of a walk and what it must give: 'b' back, 'f' forward; the line shown ("" with
// RECALL_STAYS or RECALL_TYPED).
struct step {
  char way;
  recall_step result;
  std::string shown;
};

std::string walk(recall_ring* ring, char way, recall_step* result) {
  const uint8_t* text = nullptr;
  int16_t length = 0;
  *result = way == 'b' ? recall_back(ring, &text, &length) : recall_forward(ring, &text, &length);
  return *result == RECALL_SHOWN ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)) : "";
}

TEST(Recall, WhichLinesAreKeptAndHowTheWalkGoes) {
  const std::string nichi = "\x93\xfa";  // 日
  std::string long_line(254, 'a');
  long_line += nichi;  // 256 bytes: the kanji would pass 255 and is left out whole
  struct {
    const char* name;
    int capacity;
    std::vector<std::string> sent;
    std::vector<step> steps;
  } cases[] = {
      {"newest first, back to the oldest, which stays", 5, {"one", "/who", "two"},
       {{'b', RECALL_SHOWN, "two"}, {'b', RECALL_SHOWN, "/who"}, {'b', RECALL_SHOWN, "one"},
        {'b', RECALL_STAYS, ""}, {'f', RECALL_SHOWN, "/who"}, {'f', RECALL_SHOWN, "two"},
        {'f', RECALL_TYPED, ""}, {'f', RECALL_STAYS, ""}}},
      {"empty lines and a repeat of the newest are not kept", 5, {"a", "", "a", "b", "a", "a"},
       {{'b', RECALL_SHOWN, "a"}, {'b', RECALL_SHOWN, "b"}, {'b', RECALL_SHOWN, "a"}, {'b', RECALL_STAYS, ""}}},
      {"the oldest gives way", 2, {"1", "2", "3"},
       {{'b', RECALL_SHOWN, "3"}, {'b', RECALL_SHOWN, "2"}, {'b', RECALL_STAYS, ""}}},
      {"a ring of one", 1, {"x", "y"}, {{'b', RECALL_SHOWN, "y"}, {'b', RECALL_STAYS, ""}, {'f', RECALL_TYPED, ""}}},
      {"nothing sent", 3, {}, {{'b', RECALL_STAYS, ""}, {'f', RECALL_STAYS, ""}}},
      {"no ring (recall 0)", 0, {"x"}, {{'b', RECALL_STAYS, ""}}},
      {"forward first does nothing", 3, {"x"}, {{'f', RECALL_STAYS, ""}, {'b', RECALL_SHOWN, "x"}}},
      {"a line is cut to 255 bytes between characters", 3, {long_line + "tail"},
       {{'b', RECALL_SHOWN, std::string(254, 'a')}}},
      {"Japanese kept byte for byte", 3, {nichi + " \xb1\x81\x40" + nichi}, {{'b', RECALL_SHOWN, nichi + " \xb1\x81\x40" + nichi}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> storage(static_cast<size_t>(c.capacity) * RECALL_SLOT + 1, 0xAA);
    recall_ring ring;
    recall_use(&ring, c.capacity > 0 ? storage.data() : nullptr, static_cast<int16_t>(c.capacity));
    for (const std::string& line : c.sent) recall_add(&ring, line.c_str());
    EXPECT_EQ(storage.back(), 0xAA) << "written past the storage";
    for (size_t i = 0; i < c.steps.size(); ++i) {
      recall_step result;
      const std::string shown = walk(&ring, c.steps[i].way, &result);
      EXPECT_EQ(result, c.steps[i].result) << "step " << i;
      EXPECT_EQ(shown, c.steps[i].shown) << "step " << i;
    }
  }
}

// The walk is a position: it ends when a line is finished, and the next walk begins at the
// newest again; a line kept during a walk would be its newest.
TEST(Recall, EndingTheWalkStartsTheNextOneAtTheNewest) {
  std::vector<uint8_t> storage(3 * RECALL_SLOT);
  recall_ring ring;
  recall_use(&ring, storage.data(), 3);
  recall_add(&ring, "old");
  recall_add(&ring, "new");
  recall_step result;
  EXPECT_EQ(walk(&ring, 'b', &result), "new");
  EXPECT_EQ(walk(&ring, 'b', &result), "old");
  EXPECT_TRUE(recall_walking(&ring));
  recall_end_walk(&ring);
  EXPECT_FALSE(recall_walking(&ring));
  recall_add(&ring, "newer");
  EXPECT_EQ(walk(&ring, 'b', &result), "newer");
  EXPECT_EQ(walk(&ring, 'b', &result), "new");
  EXPECT_EQ(walk(&ring, 'b', &result), "old");
  EXPECT_EQ(walk(&ring, 'b', &result), "");
  EXPECT_EQ(result, RECALL_STAYS);
}

// The largest ring the setting allows, filled many times over: the last 1000 lines, in order.
TEST(Recall, TheLargestRingKeepsTheLastThousandLines) {
  constexpr int capacity = 1000;
  std::vector<uint8_t> storage(capacity * RECALL_SLOT);
  recall_ring ring;
  recall_use(&ring, storage.data(), capacity);
  for (int i = 0; i < 2500; ++i) recall_add(&ring, std::to_string(i).c_str());
  recall_step result;
  for (int i = 2499; i >= 1500; --i) ASSERT_EQ(walk(&ring, 'b', &result), std::to_string(i));
  EXPECT_EQ(walk(&ring, 'b', &result), "");
  EXPECT_EQ(result, RECALL_STAYS);
}

}  // namespace
