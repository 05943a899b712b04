// A paste of 4 MB through the real varnel binary on a real terminal: without a Ctrl-C every
// line reaches the server, in order; a Ctrl-C typed right after it ends the program at once,
// not after the client has worked through what the terminal still holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

constexpr size_t PASTE_BYTES = 4u << 20;
constexpr size_t BLOCK = 64u << 10;  // typed at a time, between looks at the client's outputs

// The pasted text (UTF-8 lines of numbers, hiragana and ASCII, each ended by CR) and what
// the server must receive for it (one SAY frame a line, in code page 932).
struct paste {
  std::string typed;
  std::string frames;
  size_t lines = 0;
};

paste make_paste() {
  paste p;
  std::string hiragana_utf8, hiragana_cp932;
  for (int i = 0; i < 40; ++i) {
    hiragana_utf8 += "\xE3\x81\x82";  // あ
    hiragana_cp932 += "\x82\xA0";
  }
  while (p.typed.size() < PASTE_BYTES) {
    char number[16];
    std::snprintf(number, sizeof number, "%08zu ", p.lines++);
    p.typed += number + hiragana_utf8 + "abcdefghij\r";
    p.frames += "SAY\n" + (number + hiragana_cp932) + "abcdefghij\n\n";
  }
  return p;
}

// The read calls the process has made so far (/proc/PID/io), -1 when unreadable.
long long read_calls(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/io";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  long long calls = -1;
  char line[128];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "syscr: %lld", &calls) == 1) break;
  std::fclose(f);
  return calls;
}

// Types the paste block by block, taking what the client draws and what it sends as it
// goes, so that neither of its outputs fills up. False when a block was not taken in time.
bool type_paste(client_session& s, const std::string& typed, std::string* received) {
  for (size_t at = 0; at < typed.size(); at += BLOCK) {
    if (!s.screen.send(std::string_view(typed).substr(at, BLOCK))) return false;
    s.screen.pump(0);
    *received += s.server.read_available(0);
  }
  return true;
}

// Every line arrives, in order, and the terminal is read in blocks: a read call per byte
// is what made a large paste and a Ctrl-C behind it take tens of seconds.
TEST(Paste, EveryLineOfALargePasteReachesTheServerInOrder) {
  client_session s;
  ASSERT_TRUE(s.connect());
  const paste p = make_paste();
  std::string received;
  const long long reads_before = read_calls(s.screen.pid());
  ASSERT_GE(reads_before, 0);
  ASSERT_TRUE(type_paste(s, p.typed, &received));
  const int64_t end = clock_ms() + 120000;
  while (received.size() < p.frames.size() && clock_ms() < end) {
    s.screen.pump(0);
    received += s.server.read_available(100);
  }
  ASSERT_EQ(received.size(), p.frames.size()) << p.lines << " lines typed";
  EXPECT_TRUE(received == p.frames) << "a line lost, changed or out of order";
  const long long reads = read_calls(s.screen.pid()) - reads_before;
  std::printf("%zu bytes pasted in %lld read calls\n", p.typed.size(), reads);
  EXPECT_LT(reads, static_cast<long long>(p.typed.size() / 256));
}

TEST(Paste, CtrlCRightAfterALargePasteEndsTheProgramAtOnce) {
  client_session s;
  ASSERT_TRUE(s.connect());
  const paste p = make_paste();
  std::string received;
  ASSERT_TRUE(type_paste(s, p.typed, &received));
  const size_t from = s.screen.raw_output().size();
  const int64_t typed_at = clock_ms();
  ASSERT_TRUE(s.screen.send("\x03"));
  ASSERT_EQ(s.screen.wait_exit(10000), 0);
  const int64_t took = clock_ms() - typed_at;
  RecordProperty("ctrl_c_ms", static_cast<int>(took));
  std::printf("Ctrl-C after a %zu-byte paste ended the program in %lld ms\n", p.typed.size(),
              static_cast<long long>(took));
  EXPECT_LT(took, 1000);  // loose: a busy machine; the figure itself is printed above
  EXPECT_NE(s.screen.raw_output().find("Terminating program", from), std::string::npos);
  EXPECT_TRUE(s.terminal_given_back());
}

}  // namespace
