// The end of the program from outside and at exit: a break during one of the stack's waits
// resets the open connection and ends the program with status 0; so does the exit itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/net.h"
#include "pc/terminal.h"
#include "tests/net/net_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pty_screen.h"

namespace {

// In the child: an established connection to `port`, or the child ends with status 9.
void open_or_quit(net_socket* s, uint16_t port) {
  if (net_open(s, 0, LOOPBACK_ADDRESS, port, nullptr) != 1 || net_wait_open(s, 5, nullptr, nullptr) != 0) {
    std::fputs("no connection\n", stderr);
    std::_Exit(9);
  }
}

TEST(Break, SignalDuringAWaitResetsTheConnectionAndEnds) {
  struct {
    int signal;
    const char* message;
  } cases[] = {{SIGINT, "Terminating program\n"}, {SIGTERM, "Terminating program\n"}, {SIGHUP, ""}};
  ScratchConfig config("SOCKDELAY = 60\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    LoopbackServer server;
    uint16_t port = server.port();
    Child child([port] {
      net_init();
      net_socket s;
      open_or_quit(&s, port);
      net_close(&s);
      std::fputs("waiting\n", stderr);
      net_wait_closed(&s, net_socket_delay(), nullptr, nullptr);  // the peer never closes
      std::fputs("wait returned\n", stderr);
    });
    ASSERT_TRUE(server.accept(5000));
    ASSERT_TRUE(server.expect_closed(5000));
    ASSERT_TRUE(child.wait_output("waiting\n"));
    kill(child.pid(), c.signal);
    EXPECT_TRUE(server.expect_reset(5000));
    int status = 0;
    ASSERT_TRUE(child.finish(&status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(child.output(), "waiting\n" + std::string(c.message));
  }
}

TEST(Break, PendingBreakEndsTheOpenWaitAtOnce) {
  ScratchConfig config("SOCKDELAY = 60\n");
  LoopbackStalledPort stalled;
  uint16_t port = stalled.port();
  Child child([port] {
    net_init();
    net_socket s;
    net_open(&s, 0, LOOPBACK_ADDRESS, port, nullptr);
    raise(SIGINT);  // noticed by the wait, which would otherwise last 31 seconds
    net_wait_open(&s, net_socket_delay(), nullptr, nullptr);
    std::fputs("wait returned\n", stderr);
  });
  int status = 0;
  ASSERT_TRUE(child.finish(&status, 10000));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(child.output(), "Terminating program\n");
}

TEST(Break, ExitResetsOpenConnections) {
  ScratchConfig config("SOCKDELAY = 5\n");
  LoopbackServer server;
  uint16_t port = server.port();
  Child child([port] {
    net_init();
    net_socket s;
    open_or_quit(&s, port);
    // Ends once the server has accepted and said so; the exit handlers do the rest.
    // Reads the word, so that nothing unread makes the kernel reset the connection itself.
    wait_until(s, [&] { return net_bytes_ready(&s) == 3; });
    uint8_t word[3];
    net_read(&s, word, 3);
  });
  ASSERT_TRUE(server.accept(5000));
  ASSERT_TRUE(server.send("go\n"));
  EXPECT_TRUE(server.expect_reset(5000));
  int status = 0;
  ASSERT_TRUE(child.finish(&status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Ctrl-C typed on the console (raw mode: no signal) while a send waits for a peer that has
// stopped reading: the wait notices it, the connection is reset and the program ends with
// status 0 at once, not when the socket delay runs out.
TEST(Break, CtrlCTypedDuringASendWait) {
  ScratchConfig config("SOCKDELAY = 60\n");
  LoopbackServer server(4096);  // a small window that the test never reads
  uint16_t port = server.port();
  int sending[2];
  ASSERT_EQ(pipe(sending), 0);
  pty_screen screen(25, 80);
  ASSERT_TRUE(screen.fork_run([&] {
    close(sending[0]);
    static uint8_t shadow[255 * 255 * 2];
    uint8_t columns = 0, rows = 0;
    if (term_open(shadow, &columns, &rows) != 0) return 2;
    net_init();
    net_socket s;
    open_or_quit(&s, port);
    const size_t size = 64 << 20;  // far more than the socket buffers hold
    char* text = static_cast<char*>(std::malloc(size + 1));
    std::memset(text, 'x', size);
    text[size] = '\0';
    if (write(sending[1], "S", 1) != 1) return 3;
    net_send_text(&s, text);
    return 4;  // the send gave up or finished: Ctrl-C was not noticed
  }));
  close(sending[1]);
  ASSERT_TRUE(server.accept(5000));
  pollfd p{sending[0], POLLIN, 0};
  char mark = 0;
  ASSERT_GT(poll(&p, 1, 10000), 0);
  ASSERT_EQ(read(sending[0], &mark, 1), 1);
  ASSERT_TRUE(screen.send("\x03"));
  EXPECT_EQ(screen.wait_exit(10000), 0);
  EXPECT_TRUE(screen.wait_for_output("Terminating program", 5000));
  EXPECT_TRUE(server.expect_reset(5000));
  close(sending[0]);
}

}  // namespace
