// The packet trace: events and escaped bytes in the file, events only in HEADERS mode, a
// trace file that cannot be created (status 3) and one on a full disk (the chat goes on).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "net/net.h"
#include "tests/net/net_fixture.h"
#include "tests/support/loopback_server.h"

namespace {

using namespace std::string_literals;

// One short conversation: a frame each way, the peer's close, the close wait.
void converse(LoopbackServer& server, const std::string& out, const std::string& in) {
  net_socket s;
  ASSERT_EQ(net_open(&s, 0, LOOPBACK_ADDRESS, server.port(), nullptr), 1);
  ASSERT_EQ(net_wait_open(&s, 5, nullptr, nullptr), 0);
  ASSERT_TRUE(server.accept(5000));
  // The length is taken from out but the text goes as a C string, so out must hold no NUL byte; in
  // may, since it is sent as a std::string.
  EXPECT_EQ(net_send_text(&s, out.c_str()), static_cast<int16_t>(out.size()));
  EXPECT_EQ(server.read_exact(out.size(), 5000), out);
  ASSERT_TRUE(server.send(in));
  server.close();
  // The peer has already closed, yet its bytes must still be readable. Waiting for the full count
  // lets the single net_read below take the whole reply.
  ASSERT_TRUE(wait_until(s, [&] { return net_bytes_ready(&s) == static_cast<int16_t>(in.size()); }));
  std::string got(in.size(), '\0');
  EXPECT_EQ(net_read(&s, reinterpret_cast<uint8_t*>(got.data()), static_cast<int16_t>(in.size())),
            static_cast<int16_t>(in.size()));
  EXPECT_TRUE(wait_until(s, [&] { return net_poll(&s) == 0; }));
  net_close(&s);
  EXPECT_EQ(net_wait_closed(&s, 5, nullptr, nullptr), 1);
}

bool only_text(const std::string& file) {
  // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where it
  // is unsigned they fail the second. An empty file passes, so callers also search for expected
  // text.
  for (char c : file)
    if (!((c >= 0x20 && c < 0x7F) || c == '\n')) return false;
  return true;
}

TEST(Trace, EventsAndEscapedBytes) {
  net_trace_init();
  LoopbackServer server;
  std::string port = std::to_string(server.port());
  ScratchConfig config("");
  config.reload("DEBUG.PROTO = TCP\nDEBUG.MODE = ALL\nDEBUG.FILE = " + config.file("trace.log") + "\n");
  // The s suffix keeps the NUL inside the reply: 4 + 11 + 2 + 1 = 18 bytes. A plain literal would
  // end at the NUL, after 15.
  converse(server, "BEGIN\n\x93\xE4\\\n\n", "SAY\n\x1b]0;owned\x07\n\0\n\n"s);
  std::string trace = config.read("trace.log");
  EXPECT_TRUE(only_text(trace)) << trace;
  // Each newline ends a dump row, and a backslash is itself escaped as \x5C, so it can't be
  // confused with an escape. The elements must all be std::string for the braced list to have one
  // type.
  for (const std::string& expected :
       {"open 127.0.0.1:" + port, "established 127.0.0.1:" + port, std::string("sent 11 bytes\n"),
        std::string("    | BEGIN\\x0A\n    | \\x93\\xE4\\x5C\\x0A\n    | \\x0A\n"), std::string("received 18 bytes\n"),
        std::string("    | SAY\\x0A\n    | \\x1B]0;owned\\x07\\x0A\n    | \\x00\\x0A\n    | \\x0A\n"),
        "closed by peer 127.0.0.1:" + port}) {
    EXPECT_NE(trace.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << trace;
  }
}

TEST(Trace, HeadersModeHasNoBytes) {
  net_trace_init();
  LoopbackServer server;
  ScratchConfig config("");
  config.reload("DEBUG.PROTO = TCP\nDEBUG.MODE = HEADERS\nDEBUG.FILE = " + config.file("t.dbg") + "\n");
  converse(server, "WHOALL\nme\n\n", "OK\n\n");
  std::string trace = config.read("t.dbg");
  EXPECT_NE(trace.find("sent 11 bytes"), std::string::npos) << trace;
  EXPECT_NE(trace.find("received 4 bytes"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("WHOALL"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("    | "), std::string::npos) << trace;
}

TEST(Trace, FileThatCannotBeCreatedEndsTheProgramWithStatus3) {
  ScratchConfig config("", false);
  config.write("WATTCP.CFG", "DEBUG.PROTO = TCP\nDEBUG.FILE = " + config.file("no/such/dir/trace.log") + "\n");
  Child child([] {
    net_trace_init();
    net_init();
    // Reached only if net_init returns; the extra line would then break the exact output
    // comparison below.
    std::fputs("net_init returned\n", stderr);
  });
  int status = 0;
  ASSERT_TRUE(child.finish(&status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(child.output(), "ERROR:unable to open debug file!\n");
}

TEST(Trace, DefaultFileIsWattcpDbgInTheCurrentDirectory) {
  ScratchConfig config("DEBUG.PROTO = TCP\n", false);
  std::string dir = config.path();
  Child child([dir] {
    // Status 9 tells a failed chdir apart from a failure in the stack.
    if (chdir(dir.c_str()) != 0) std::_Exit(9);
    net_trace_init();
    net_init();
  });
  int status = 0;
  ASSERT_TRUE(child.finish(&status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.output();
  // Position 0 means the file begins with this text, not merely contains it.
  EXPECT_EQ(config.read("WATTCP.DBG").find("trace started"), 0u);
}

TEST(Trace, FullDiskStopsTheTraceNotTheChat) {
  net_trace_init();
  LoopbackServer server;
  // On Linux /dev/full opens normally but every write fails with ENOSPC, so this gets past file
  // creation; the checks inside converse are the whole test.
  ScratchConfig config("DEBUG.PROTO = TCP\nDEBUG.FILE = /dev/full\n");
  converse(server, "SAY\nhello\n\n", "SAY\nnick\nhello\n\n");
}

}  // namespace
