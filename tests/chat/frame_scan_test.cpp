// Gathering received bytes into frames: the byte forms that frames arrive in, split reads,
// the full buffer, the tail of an overlong frame, and a seeded random byte stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chat/frame_scan.h"

namespace {

struct parsed_frame {
  std::string command;
  std::vector<std::string> lines;
  bool operator==(const parsed_frame&) const = default;
};

void PrintTo(const parsed_frame& f, std::ostream* os) {
  *os << "{\"" << f.command << "\"";
  for (const std::string& line : f.lines) *os << ", \"" << line << "\"";
  *os << "}";
}

// Drives a frame_state as the receive step does: each pass takes at most the room left of
// what has arrived, and at most one frame is handled and dropped per pass.
struct gatherer {
  frame_state state;
  std::vector<parsed_frame> frames;

  gatherer() { frame_clear(&state); }

  // One pass that brings `bytes` (no more than the room; the rest is returned unread).
  std::string pass(const std::string& bytes) {
    int16_t n = static_cast<int16_t>(std::min<size_t>(bytes.size(), frame_room(&state)));
    std::memcpy(state.buffer + state.count, bytes.data(), static_cast<size_t>(n));
    frame_view view{};
    if (frame_gather(&state, n, &view)) {
      frames.push_back(copy(view));
      frame_drop(&state);
    }
    return bytes.substr(static_cast<size_t>(n));
  }

  // Passes until all of `bytes` has been read, then passes without new bytes until one
  // handles no frame.
  void feed(std::string bytes) {
    while (!bytes.empty()) bytes = pass(bytes);
    size_t before;
    do {
      before = frames.size();
      pass("");
    } while (frames.size() != before);
  }

  static parsed_frame copy(const frame_view& view) {
    parsed_frame f{view.command, {}};
    for (int16_t i = 0; i < view.line_count; ++i) f.lines.emplace_back(view.lines[i]);
    for (int16_t i = view.line_count; i < LINE_TABLE_SIZE; ++i) EXPECT_EQ(view.lines[i], nullptr);
    return f;
  }
};

std::vector<parsed_frame> gather_all(const std::string& bytes) {
  gatherer g;
  g.feed(bytes);
  return g.frames;
}

TEST(FrameGather, ByteFormsOfOneRead) {
  struct row {
    const char* name;
    std::string bytes;
    std::vector<parsed_frame> frames;
    int16_t held_after;
  };
  const std::vector<row> rows = {
      {"nine bytes, all consumed", "OK\nabcd\n\n", {{"OK", {"abcd"}}}, 0},
      {"empty command word", "\n\n", {{"", {}}}, 0},
      {"carriage return kept", "SAY\nme\r\nhi\r\n\n", {{"SAY", {"me\r", "hi\r"}}}, 0},
      {"bare CR is an ordinary byte", "OK\na\rb\n\n", {{"OK", {"a\rb"}}}, 0},
      {"command word only", "END\n\n", {{"END", {}}}, 0},
      {"stray LF of an empty argument starts the next frame", "SAY\n\n\nOK\nx\n\n",
       {{"SAY", {}}, {"", {"OK", "x"}}}, 0},
      {"NUL inside a line ends its text", std::string("OK\nab\0cd\n\n", 10), {{"OK", {"ab"}}}, 0},
      {"incomplete frame is held", "OK\nabc\n", {}, 7},
      {"LF as the last byte waits", "OK\nabc\n\nSAY\n", {{"OK", {"abc"}}}, 4},
  };
  for (const row& r : rows) {
    gatherer g;
    g.feed(r.bytes);
    EXPECT_EQ(g.frames, r.frames) << r.name;
    EXPECT_EQ(g.state.count, r.held_after) << r.name;
  }
}

TEST(FrameGather, SplitArrivalsGiveTheSameFrames) {
  const std::string stream = "OK\nabcd\n\nSAY\n\x93\xE4\nhello\r\n\n\n\nWHO\na\nb\nc\n\n";
  const std::vector<parsed_frame> whole = gather_all(stream);
  ASSERT_EQ(whole.size(), 4u);
  for (size_t cut1 = 0; cut1 <= stream.size(); ++cut1) {
    for (size_t cut2 = cut1; cut2 <= stream.size(); ++cut2) {
      gatherer g;
      std::string rest = stream.substr(0, cut1);
      while (!rest.empty()) rest = g.pass(rest);
      rest = stream.substr(cut1, cut2 - cut1);
      while (!rest.empty()) rest = g.pass(rest);
      g.feed(stream.substr(cut2));
      ASSERT_EQ(g.frames, whole) << "cuts at " << cut1 << ", " << cut2;
    }
  }
}

TEST(FrameGather, FrameIsHandledInThePassOfItsFinalLf) {
  gatherer g;
  g.pass("OK\nabc\n");
  EXPECT_TRUE(g.frames.empty());
  g.pass("\n");
  ASSERT_EQ(g.frames.size(), 1u);
  EXPECT_EQ(g.frames[0], (parsed_frame{"OK", {"abc"}}));
  EXPECT_EQ(g.state.count, 0);
}

TEST(FrameGather, SecondFrameOfOneReadIsHandledWithoutANewByte) {
  gatherer g;
  g.pass("OK\na\n\nOK\nb\n\nOK\nc");
  ASSERT_EQ(g.frames.size(), 1u);
  EXPECT_TRUE(g.state.unsearched);
  g.pass("");
  ASSERT_EQ(g.frames.size(), 2u);
  EXPECT_EQ(g.frames[1], (parsed_frame{"OK", {"b"}}));
  // The incomplete rest is searched once, then left alone until bytes come.
  g.pass("");
  EXPECT_EQ(g.frames.size(), 2u);
  EXPECT_FALSE(g.state.unsearched);
  EXPECT_EQ(g.state.count, 4);
  g.pass("\n\n");
  ASSERT_EQ(g.frames.size(), 3u);
  EXPECT_EQ(g.frames[2], (parsed_frame{"OK", {"c"}}));
}

TEST(FrameGather, TableIsNullBeyondTheLinesAfterALongerFrame) {
  gatherer g;
  g.feed("WHO\na\nb\nc\nd\ne\n\nOK\nx\n\nEND\n\n");
  ASSERT_EQ(g.frames.size(), 3u);  // gatherer::copy checks every entry past the last line
  EXPECT_EQ(g.frames[1].lines.size(), 1u);
  EXPECT_EQ(g.frames[2].lines.size(), 0u);
}

TEST(FrameGather, FullBuffer) {
  // "A", LF, 1020 bytes, LF, LF: the final LF is the 1024th byte.
  const std::string fits = "A\n" + std::string(1020, 'x') + "\n\n";
  ASSERT_EQ(fits.size(), 1024u);
  EXPECT_EQ(gather_all(fits), (std::vector<parsed_frame>{{"A", {std::string(1020, 'x')}}}));

  // One byte more and the end lies beyond the buffer: the frame is dropped whole.
  gatherer g;
  std::string longer = "A\n" + std::string(1021, 'x') + "\n\n";
  longer = g.pass(longer);
  EXPECT_EQ(g.state.count, 0);
  EXPECT_TRUE(g.state.skipping);
  g.feed(longer + "OK\nnext\n\n");
  EXPECT_EQ(g.frames, (std::vector<parsed_frame>{{"OK", {"next"}}}));
}

TEST(FrameGather, TailOfAnOverlongFrameIsDiscarded) {
  struct row {
    const char* name;
    std::string overlong;
  };
  const std::vector<row> rows = {
      {"no LF at all", std::string(5000, 'z') + "\n\n"},
      {"64 KiB without an LF", std::string(65536, 'z') + "\n\n"},
      {"lines of the tail look like a frame", "SAY\n" + std::string(1100, 'q') + "\nOK\nfake\n\n"},
      // The 1024th byte is the first LF of the end: the pair straddles the drop.
      {"end straddles the drop", "SAY\n" + std::string(1019, 'q') + "\n\n"},
      // The 1024th byte is an LF that does not end the frame.
      {"lone LF at the drop", "SAY\n" + std::string(1019, 'q') + "\nOK\nfake\n\n"},
      {"end right after the drop", "SAY\n" + std::string(1020, 'q') + "\n\n"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(gather_all(r.overlong + "OK\nnext\n\n"),
              (std::vector<parsed_frame>{{"OK", {"next"}}}))
        << r.name;
  }
}

TEST(FrameGather, MoreLinesThanTheTableHolds) {
  std::string frame = "WHO\n";
  for (int i = 0; i < 300; ++i) frame += std::to_string(i % 10) + "\n";
  gatherer g;
  g.pass(frame + "\nOK\nafter\n\n");
  ASSERT_EQ(g.frames.size(), 1u);
  ASSERT_EQ(g.frames[0].lines.size(), 256u);
  EXPECT_EQ(g.frames[0].lines[255], "5");
  g.feed("");
  ASSERT_EQ(g.frames.size(), 2u);
  EXPECT_EQ(g.frames[1], (parsed_frame{"OK", {"after"}}));
}

// The frames a stream holds, by its definition: each ends at the first LF LF after the end
// of the one before; one whose end lies beyond 1024 bytes from its start is lost whole.
std::vector<parsed_frame> reference_frames(const std::string& s) {
  std::vector<parsed_frame> out;
  size_t start = 0;
  for (;;) {
    size_t end = s.find("\n\n", start);
    if (end == std::string::npos) break;
    if (end + 1 - start < RECV_SIZE) {
      std::vector<std::string> parts;
      size_t from = start;
      for (size_t lf; (lf = s.find('\n', from)) < end; from = lf + 1) {
        parts.push_back(s.substr(from, lf - from));
      }
      parts.push_back(s.substr(from, end - from));
      for (std::string& part : parts) part = part.c_str();
      parsed_frame f{parts[0], {}};
      for (size_t i = 1; i < parts.size() && i <= LINE_TABLE_SIZE; ++i) f.lines.push_back(parts[i]);
      out.push_back(f);
    }
    start = end + 2;
  }
  return out;
}

// The scans themselves against a reading byte by byte, over every text of up to 14 bytes
// of LF and one other byte, at every offset in the buffer: the first LF LF pair whose
// second LF is held, and the split's lines and NULs; the table is null past the last line
// whatever an earlier split listed.
TEST(FrameGather, FindEndAndSplitMatchAReadingByteByByte) {
  char* table[LINE_TABLE_SIZE];
  for (char*& entry : table) entry = nullptr;
  int16_t listed = 0;
  for (int length = 0; length <= 14; ++length) {
    for (int bits = 0; bits < 1 << length; ++bits) {
      uint8_t bytes[32];
      const int at = bits % 7;  // where the text starts
      for (int i = 0; i < length; ++i) bytes[at + i] = (bits >> i & 1) != 0 ? FRAME_LF : 'x';
      int16_t want = -1;
      for (int i = 0; i + 1 < length && want < 0; ++i)
        if (bytes[at + i] == FRAME_LF && bytes[at + i + 1] == FRAME_LF) want = static_cast<int16_t>(i);
      ASSERT_EQ(frame_find_end(bytes + at, static_cast<int16_t>(length)), want) << length << ":" << bits;
      if (want < 0) continue;
      std::vector<int> starts;  // where each line begins, by the reading
      for (int i = 0; i < want; ++i)
        if (bytes[at + i] == FRAME_LF) starts.push_back(i + 1);
      listed = frame_split(bytes + at, want, table, LINE_TABLE_SIZE, listed);
      ASSERT_EQ(listed, static_cast<int16_t>(starts.size()));
      for (int i = 0; i < LINE_TABLE_SIZE; ++i) {
        char* expected = i < listed ? reinterpret_cast<char*>(bytes + at + starts[static_cast<size_t>(i)]) : nullptr;
        ASSERT_EQ(table[i], expected) << length << ":" << bits << " entry " << i;
      }
      for (int i = 0; i <= want; ++i) ASSERT_NE(bytes[at + i], FRAME_LF) << length << ":" << bits;
    }
  }
}

TEST(FrameGather, SeededRandomStreamMatchesTheDefinition) {
  std::mt19937 random(20261220);
  const char alphabet[] = {'\n', '\n', '\n', 'a', 'B', '\r', '\0', '\x82', '\xFF', '%'};
  for (int round = 0; round < 200; ++round) {
    std::string stream;
    while (stream.size() < 20000) {
      // Mostly short frames, sometimes a long run that overflows the buffer.
      int run = (random() % 8 == 0) ? 900 + static_cast<int>(random() % 1400) : static_cast<int>(random() % 40);
      for (int i = 0; i < run; ++i) {
        stream += (random() % 12 == 0) ? '\n' : alphabet[3 + random() % 7];
      }
      int lfs = 1 + static_cast<int>(random() % 3);
      stream.append(static_cast<size_t>(lfs), '\n');
      if (random() % 5 == 0) stream += alphabet[random() % sizeof alphabet];
    }
    gatherer g;
    std::string rest = stream;
    while (!rest.empty()) {
      size_t chunk = 1 + random() % 700;
      std::string part = rest.substr(0, chunk);
      rest.erase(0, chunk);
      while (!part.empty()) part = g.pass(part);
      if (random() % 3 == 0) g.pass("");
    }
    g.feed("");
    ASSERT_EQ(g.frames, reference_frames(stream)) << "round " << round;
    ASSERT_GE(g.state.count, 0);
    ASSERT_LT(g.state.count, RECV_SIZE);
  }
}

}  // namespace
