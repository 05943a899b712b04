// The stack against real peers on 127.0.0.1: opening, talking, the peer's close or reset,
// the orderly close and its time-out, and sends to a peer that reads slowly or not at all.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "net/net.h"
#include "net/stack.h"
#include "tests/net/net_fixture.h"
#include "tests/support/loopback_server.h"

namespace {

// An established connection from a fresh record to `server`, accepted there.
void connect_to(LoopbackServer& server, net_socket* s) {
  ASSERT_NE(server.port(), 0);
  ASSERT_EQ(net_open(s, 0, LOOPBACK_ADDRESS, server.port(), nullptr), 1);
  int16_t status = 99;
  ASSERT_EQ(net_wait_open(s, 5, nullptr, &status), 0) << net_error_text(s);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(server.accept(5000));
}

// Bytes the host's socket under the record holds, not yet taken by the stack.
int host_count(const net_socket& s) {
  int waiting = -1;
  return ioctl(s.fd, FIONREAD, &waiting) == 0 ? waiting : -1;
}

// Waits (bounded) until the host holds at least `count` bytes for the record.
bool host_holds(const net_socket& s, size_t count) {
  int64_t deadline = clock_ms() + 5000;
  while (host_count(s) < static_cast<int>(count)) {
    if (clock_ms() >= deadline) return false;
    pollfd p{s.fd, POLLIN, 0};
    poll(&p, 1, 20);
  }
  return true;
}

// Reads what the record has waiting once `count` bytes have arrived.
std::string receive(net_socket* s, size_t count) {
  EXPECT_TRUE(wait_until(*s, [&] { return static_cast<size_t>(net_bytes_ready(s)) >= count; }));
  std::string got(count, '\0');
  int16_t n = net_read(s, reinterpret_cast<uint8_t*>(got.data()), static_cast<int16_t>(count));
  got.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return got;
}

TEST(Tcp, ConversationAndOrderlyClose) {
  ScratchConfig config("SOCKDELAY = 5\n");
  LoopbackServer server;
  net_socket s;
  connect_to(server, &s);
  EXPECT_NE(net_poll(&s), 0);
  EXPECT_EQ(net_bytes_ready(&s), 0);

  const std::string frame = "BEGIN\n\x93\xE4\n\n";
  EXPECT_EQ(net_send_text(&s, frame.c_str()), static_cast<int16_t>(frame.size()));
  EXPECT_EQ(server.read_until("\n\n", 5000), frame);

  // Bytes pass unchanged both ways, NUL and all.
  const std::string reply("SAY\nnick\n\0\x1b[2J\xff\n\n", 18);
  ASSERT_TRUE(server.send(reply));
  EXPECT_EQ(receive(&s, reply.size()), reply);
  EXPECT_NE(net_poll(&s), 0);

  net_close(&s);
  EXPECT_TRUE(server.expect_closed(5000));
  server.close();
  int16_t status = 99;
  EXPECT_EQ(net_wait_closed(&s, 5, nullptr, &status), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(net_poll(&s), 0);
  EXPECT_STREQ(net_error_text(&s), "");
}

TEST(Tcp, OpenRefusedAndUnanswered) {
  ScratchConfig config("SOCKDELAY = 1\n");
  {
    LoopbackClosedPort closed;
    net_socket s;
    ASSERT_EQ(net_open(&s, 0, LOOPBACK_ADDRESS, closed.port(), nullptr), 1);
    int16_t status = 99;
    EXPECT_EQ(net_wait_open(&s, net_socket_delay(), nullptr, &status), -1);
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(net_error_text(&s), "Remote reset connection");
    EXPECT_EQ(net_open_errno(&s), ECONNREFUSED);  // the system's cause, for the user's message
    EXPECT_EQ(net_poll(&s), 0);
  }
  {
    LoopbackStalledPort stalled;
    ASSERT_NE(stalled.port(), 0);
    net_socket s;
    ASSERT_EQ(net_open(&s, 0, LOOPBACK_ADDRESS, stalled.port(), nullptr), 1);
    int64_t start = clock_ms();
    int16_t status = 99;
    EXPECT_EQ(net_wait_open(&s, net_socket_delay(), nullptr, &status), -1);
    int64_t took = clock_ms() - start;
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(net_error_text(&s), "Open timed out");
    EXPECT_EQ(net_open_errno(&s), ETIMEDOUT);
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 10000);
    // The stack has closed it itself: a close finds nothing to do.
    EXPECT_EQ(net_poll(&s), 0);
    net_close(&s);
    EXPECT_EQ(net_wait_closed(&s, 1, nullptr, &status), 1);
  }
}

// Whichever limit comes first ends an unanswered open: the caller's seconds ("Open timed
// out") or the stack's own ("Timeout, aborting"), which alone bounds a wait of 0 seconds.
TEST(Tcp, UnansweredOpenEndsAtTheFirstLimit) {
  ScratchConfig config("");
  net_set_open_limit_ms(1500);
  struct {
    int16_t seconds;
    const char* error;
    int64_t at_least_ms;
  } cases[] = {{0, "Timeout, aborting", 1400}, {1, "Open timed out", 900}, {5, "Timeout, aborting", 1400}};
  LoopbackStalledPort stalled;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    net_socket s;
    ASSERT_EQ(net_open(&s, 0, LOOPBACK_ADDRESS, stalled.port(), nullptr), 1);
    int64_t start = clock_ms();
    EXPECT_EQ(net_wait_open(&s, c.seconds, nullptr, nullptr), -1);
    int64_t took = clock_ms() - start;
    EXPECT_STREQ(net_error_text(&s), c.error);
    EXPECT_EQ(net_open_errno(&s), ETIMEDOUT);
    EXPECT_GE(took, c.at_least_ms);
    EXPECT_LT(took, 4500);
  }
  net_set_open_limit_ms(31000);
}

TEST(Tcp, OpenThatCannotBegin) {
  ScratchConfig config("");
  net_socket s;
  EXPECT_EQ(net_open(&s, 0, 0, 3155, nullptr), 0);  // 0.0.0.0: not resolved
  EXPECT_EQ(net_poll(&s), 0);
  int16_t status = 99;
  EXPECT_EQ(net_wait_open(&s, 1, nullptr, &status), -1);
  EXPECT_STREQ(net_error_text(&s), "Host refused connection");
  EXPECT_EQ(net_open_errno(&s), EADDRNOTAVAIL);
}

TEST(Tcp, PeerThatNeverCompletesTheClose) {
  ScratchConfig config("SOCKDELAY = 1\n");
  LoopbackServer server;
  net_socket s;
  connect_to(server, &s);
  net_close(&s);
  EXPECT_TRUE(server.expect_closed(5000));  // the FIN arrived; the peer keeps its side open
  ASSERT_TRUE(server.send("late data\n\n"));  // dropped by the close wait
  int16_t status = 99;
  int64_t start = clock_ms();
  EXPECT_EQ(net_wait_closed(&s, net_socket_delay(), nullptr, &status), -1);
  EXPECT_GE(clock_ms() - start, 900);
  EXPECT_EQ(status, -1);
  EXPECT_STREQ(net_error_text(&s), "Connection timed out");
  EXPECT_TRUE(server.expect_reset(5000));  // the record was reset, not left half-closed
  EXPECT_EQ(net_poll(&s), 0);
}

TEST(Tcp, PeerEndsTheConnection) {
  ScratchConfig config("SOCKDELAY = 5\n");
  struct {
    const char* name;
    bool with_reset;
  } cases[] = {{"close", false}, {"reset", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    net_socket s;
    connect_to(server, &s);
    // A frame sent just before the end is still read: net_poll stays nonzero meanwhile.
    const std::string frame = "END\nbye\n\n";
    ASSERT_TRUE(server.send(frame));
    ASSERT_TRUE(wait_until(s, [&] { return net_bytes_ready(&s) == static_cast<int16_t>(frame.size()); }));
    if (c.with_reset) server.reset();
    else server.close();
    EXPECT_NE(net_poll(&s), 0);
    EXPECT_EQ(receive(&s, frame.size()), frame);
    EXPECT_TRUE(wait_until(s, [&] { return net_poll(&s) == 0; }));
    EXPECT_EQ(net_poll(&s), 0);
    EXPECT_EQ(net_bytes_ready(&s), 0);
    uint8_t byte;
    EXPECT_EQ(net_read(&s, &byte, 1), 0);
    EXPECT_EQ(net_send_text(&s, "SAY\nx\n\n"), 0);
    if (c.with_reset) {
      EXPECT_STREQ(net_error_text(&s), "Remote reset connection");
    }
    // Closing what is already gone does nothing and does not wait.
    net_close(&s);
    int64_t start = clock_ms();
    int16_t status = 99;
    EXPECT_EQ(net_wait_closed(&s, net_socket_delay(), nullptr, &status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_LT(clock_ms() - start, 1000);
  }
}

TEST(Tcp, ResetWithoutDataEndsTheConnection) {
  ScratchConfig config("SOCKDELAY = 5\n");
  LoopbackServer server;
  net_socket s;
  connect_to(server, &s);
  ASSERT_TRUE(server.read_available(0).empty());
  server.reset();
  EXPECT_TRUE(wait_until(s, [&] { return net_poll(&s) == 0; }));
  EXPECT_STREQ(net_error_text(&s), "Remote reset connection");
}

TEST(Tcp, ReceivedCountIsCappedAndReadInParts) {
  ScratchConfig config("SOCKDELAY = 5\n");
  LoopbackServer server;
  net_socket s;
  connect_to(server, &s);
  std::string bulk(40000, 'x');
  for (size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(server.send(bulk));
  ASSERT_TRUE(host_holds(s, bulk.size()));
  EXPECT_EQ(net_bytes_ready(&s), 32767);
  std::string got = receive(&s, 32767);
  ASSERT_EQ(got.size(), 32767u);
  got += receive(&s, bulk.size() - 32767);
  EXPECT_EQ(got, bulk);
  EXPECT_EQ(net_bytes_ready(&s), 0);
}

// One read takes all that the host holds into the record; the reads are then served from it
// without the host, which is read again only once the record is empty.
TEST(Tcp, ReceivesInBulk) {
  ScratchConfig config("SOCKDELAY = 5\n");
  LoopbackServer server;
  net_socket s;
  connect_to(server, &s);
  const std::string first = "SAY\na\none\n\nSAY\nb\ntwo\n\nSAY\nc\nthree\n\n";
  ASSERT_TRUE(server.send(first));
  ASSERT_TRUE(host_holds(s, first.size()));
  EXPECT_EQ(net_bytes_ready(&s), static_cast<int16_t>(first.size()));
  EXPECT_EQ(host_count(s), 0);  // taken in one read

  const std::string second = "SAY\nd\nfour\n\n";
  ASSERT_TRUE(server.send(second));
  ASSERT_TRUE(host_holds(s, second.size()));
  std::string got;
  for (size_t left = first.size(); left > 0;) {
    EXPECT_NE(net_poll(&s), 0);
    EXPECT_EQ(net_bytes_ready(&s), static_cast<int16_t>(left));  // the record's bytes only
    size_t part = std::min<size_t>(left, 5);
    got += receive(&s, part);
    left -= part;
  }
  EXPECT_EQ(got, first);
  EXPECT_EQ(host_count(s), static_cast<int>(second.size()));
  EXPECT_EQ(receive(&s, second.size()), second);
}

// The peer's close or reset right behind its last bytes: the connection is reported there
// until every one of them has been read, then gone.
TEST(Tcp, BytesBeforeThePeersEndAreReadFirst) {
  ScratchConfig config("SOCKDELAY = 5\n");
  const std::string frames = "SAY\na\n1\n\nSAY\nb\n2\n\nEND\n\n";
  for (bool with_reset : {false, true}) {
    SCOPED_TRACE(with_reset ? "reset" : "close");
    LoopbackServer server;
    net_socket s;
    connect_to(server, &s);
    ASSERT_TRUE(server.send(frames));
    ASSERT_TRUE(host_holds(s, frames.size()));
    EXPECT_NE(net_poll(&s), 0);  // the bytes are in the record now
    if (with_reset) server.reset();
    else server.close();
    pollfd p{s.fd, POLLRDHUP, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);  // the end has reached the host
    std::string got;
    for (char expected : frames) {
      EXPECT_NE(net_poll(&s), 0);
      std::string byte = receive(&s, 1);
      EXPECT_EQ(byte, std::string(1, expected));
      got += byte;
    }
    EXPECT_EQ(got, frames);
    EXPECT_TRUE(wait_until(s, [&] { return net_poll(&s) == 0; }));
    EXPECT_EQ(net_bytes_ready(&s), 0);
    if (with_reset) {
      EXPECT_STREQ(net_error_text(&s), "Remote reset connection");
    }
  }
}

TEST(Tcp, LargeSendToASlowReaderQueuesEverything) {
  ScratchConfig config("SOCKDELAY = 5\n");
  LoopbackServer server(4096);
  net_socket s;
  connect_to(server, &s);
  std::string text(3 << 20, '\0');  // far more than the socket buffers hold
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 23);
  std::string received;
  std::thread reader([&] {
    while (received.size() < text.size()) {
      std::string part = server.read_exact(std::min<size_t>(16384, text.size() - received.size()), 10000);
      if (part.empty()) break;
      received += part;
    }
  });
  int16_t sent = net_send_text(&s, text.c_str());
  reader.join();
  EXPECT_EQ(sent, 32767);  // the count saturates at the largest 16-bit value
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
  EXPECT_NE(net_poll(&s), 0);
}

TEST(Tcp, SendToAPeerThatStopsReadingGivesUpAfterTheSocketDelay) {
  ScratchConfig config("SOCKDELAY = 1\n");
  LoopbackServer server(4096);
  net_socket s;
  connect_to(server, &s);
  std::string text(3 << 20, 'z');
  int64_t start = clock_ms();
  net_send_text(&s, text.c_str());
  EXPECT_GE(clock_ms() - start, 900);
  EXPECT_EQ(net_poll(&s), 0);
  EXPECT_STREQ(net_error_text(&s), "Connection timed out");
  EXPECT_TRUE(server.expect_reset(5000));
}

TEST(Tcp, OpeningARecordAgainDropsItsOldConnection) {
  ScratchConfig config("SOCKDELAY = 5\n");
  LoopbackServer first, second;
  net_socket s;
  connect_to(first, &s);
  connect_to(second, &s);
  EXPECT_TRUE(first.expect_reset(5000));
  EXPECT_NE(net_poll(&s), 0);
  ASSERT_EQ(net_send_text(&s, "WHOALL\nme\n\n"), 11);
  EXPECT_EQ(second.read_until("\n\n", 5000), "WHOALL\nme\n\n");
}

}  // namespace
