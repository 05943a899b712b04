// How a conversation with the real varnel binary ends from the server's side: the frames
// that came with the server's close, and its END among them.
#include <gtest/gtest.h>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

const std::string console_texts = e2e::banner + "waiting...\rconnect   \n\x1b[2J" + "disconnect...\n";

// The server's last frames and its close in one segment: every frame is shown before the
// console closes; an END among them is handled as END (its notice shown, status 0).
TEST(Ending, FramesThatCameWithTheServersCloseAreAllShown) {
  struct row {
    const char* name;
    std::string last_write;
    std::vector<std::string> drawn;
  };
  const row rows[] = {
      {"three frames", "SAY\na\nfirst words\n\nSAY\nb\nsecond words\n\nSAY\nc\nthird words\n\n",
       {"first words", "second words", "third words"}},
      {"end then close", "SAY\na\nlast words\n\nEND\n\n", {"last words", "*** Disconnect"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    client_session s;
    ASSERT_TRUE(s.connect());
    size_t from = s.screen.raw_output().size();
    ASSERT_TRUE(s.server.send_and_close(r.last_write));
    EXPECT_EQ(s.screen.wait_exit(20000), 0);
    for (const std::string& text : r.drawn) {
      EXPECT_NE(s.screen.raw_output().find(text, from), std::string::npos) << text;
    }
    EXPECT_EQ(s.out(), console_texts);
    EXPECT_TRUE(s.terminal_given_back());
  }
}

}  // namespace
