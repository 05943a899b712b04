// Building frames: the bytes a loopback peer reads for each form, and a text too long for
// the send buffer cut so that the frame still ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/frame.h"
#include "tests/chat/chat_fixture.h"

namespace {

TEST(SendFrame, BytesOnTheWire) {
  ScratchConfig config("");
  LoopbackServer peer;
  connect_to(peer);
  struct row {
    const char* command;
    std::vector<const char*> args;  // five entries, null for absent
    std::string wire;
  };
  const std::vector<row> rows = {
      {"BEGIN", {"nick", nullptr, nullptr, nullptr, nullptr}, "BEGIN\nnick\n\n"},
      {"END", {nullptr, nullptr, nullptr, nullptr, nullptr}, "END\n\n"},
      {"SAY", {"", nullptr, nullptr, nullptr, nullptr}, "SAY\n\n\n"},
      {"MEMO", {"", nullptr, nullptr, nullptr, nullptr}, "MEMO\n\n\n"},
      {"SAY", {"\x93\xE4 %s\r", nullptr, nullptr, nullptr, nullptr}, "SAY\n\x93\xE4 %s\r\n\n"},
      {"X", {"1", nullptr, "3", nullptr, "5"}, "X\n1\n3\n5\n\n"},
      {"X", {"1", "2", "3", "4", "5"}, "X\n1\n2\n3\n4\n5\n\n"},
  };
  for (const row& r : rows) {
    send_frame(r.command, r.args[0], r.args[1], r.args[2], r.args[3], r.args[4]);
    EXPECT_EQ(peer.read_exact(r.wire.size(), 5000), r.wire) << r.command;
  }

  // 1023 bytes at most: the text is cut and the two LFs still end the frame.
  const std::string huge(2000, 'h');
  send_frame("SAY", huge.c_str());
  const std::string cut = "SAY\n" + std::string(1017, 'h') + "\n\n";
  EXPECT_EQ(peer.read_until("\n\n", 5000), cut);
  send_frame("OK", "after");
  EXPECT_EQ(peer.read_until("\n\n", 5000), "OK\nafter\n\n");
  disconnect_from(peer);
}

}  // namespace
