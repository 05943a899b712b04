// The bundled server's frame code on its own: splitting received bytes and building frames
// that every client can hold.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/server.h"

namespace {

std::vector<std::string> lines_of(const server_frame& f) {
  std::vector<std::string> v;
  for (int i = 0; i < f.count; ++i) v.push_back(f.lines[i]);
  return v;
}

TEST(ServerFrame, Take) {
  struct take_case {
    std::string bytes;
    size_t used;  // 0: not complete
    std::string word;
    std::vector<std::string> lines;
  };
  const take_case cases[] = {
      {"OK\nabcd\n\n", 9, "OK", {"abcd"}},
      {"SAY\n\n\n", 5, "SAY", {}},  // the stray LF stays for frame_skip_blanks
      {"\n\n", 2, "", {}},
      {"SAY\r\nhi\r\n\nrest", 10, "SAY\r", {"hi\r"}},
      {"SAY\nhi\n", 0, "", {}},  // an LF as the last byte decides nothing yet
      {"SAY", 0, "", {}},
  };
  for (const take_case& c : cases) {
    std::string buf = c.bytes;
    server_frame f{};
    ASSERT_EQ(frame_take(buf.data(), buf.size(), &f), c.used) << c.bytes;
    if (c.used == 0) continue;
    EXPECT_EQ(std::string(f.word), c.word);
    EXPECT_EQ(lines_of(f), c.lines);
  }
  EXPECT_EQ(frame_skip_blanks("\n\n\nSAY", 6), 3u);
  std::string many = "WHO";
  for (int i = 0; i < 300; ++i) many += "\nm";
  many += "\n\nX";
  server_frame f{};
  EXPECT_EQ(frame_take(many.data(), many.size(), &f), many.size() - 1);  // all consumed
  EXPECT_EQ(f.count, SERVER_LINE_MAX);  // the first 256 kept, each a line of its own
  EXPECT_EQ(std::string(f.lines[SERVER_LINE_MAX - 1]), "m");
}

TEST(ServerFrame, BuildNeverExceedsTheClientsBufferNorSplitsACharacter) {
  frame_text f;
  frame_start(&f, "SAY");
  frame_add(&f, "");  // an empty line would end the frame: skipped
  frame_add(&f, "n");
  frame_finish(&f);
  EXPECT_EQ(std::string(f.bytes, f.len), "SAY\nn\n\n");

  std::mt19937 rng(42);
  for (int iter = 0; iter < 5000; ++iter) {
    frame_start(&f, "WHO");
    int lines = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < lines; ++i) {
      std::string line;
      size_t n = rng() % 700;
      for (size_t k = 0; k < n; ++k) {
        char c = static_cast<char>(rng());
        line.push_back(c == '\n' || c == 0 ? 'x' : c);
      }
      frame_add(&f, line.c_str());
    }
    frame_finish(&f);
    ASSERT_LE(f.len, SERVER_FRAME_MAX);
    // Read back as a client would: one frame, ending exactly at the end, each line a
    // prefix of what was added that ends between characters.
    std::string bytes(f.bytes, f.len);
    server_frame back{};
    ASSERT_EQ(frame_take(bytes.data(), bytes.size(), &back), f.len);
    for (int i = 0; i < back.count; ++i) {
      std::string line = back.lines[i];
      ASSERT_FALSE(line.empty());
      ASSERT_EQ(cp932_cut(line.c_str(), line.size()), line.size());
    }
  }
}

TEST(ServerFrame, RandomBytesSplitSafely) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string buf;
    size_t n = rng() % 1024;
    for (size_t k = 0; k < n; ++k) buf.push_back(rng() % 4 ? static_cast<char>(rng()) : '\n');
    std::vector<char> held(buf.begin(), buf.end());  // exactly sized: ASan sees any overrun
    size_t skip = frame_skip_blanks(held.data(), held.size());
    server_frame f{};
    size_t used = frame_take(held.data() + skip, held.size() - skip, &f);
    ASSERT_LE(skip + used, held.size());
    if (used > 0) {
      ASSERT_LE(f.count, SERVER_LINE_MAX);
    }
  }
}

}  // namespace
