// Opening and closing the server connection against real peers on 127.0.0.1: the progress
// and failure texts on their streams, and the results.
#include <gtest/gtest.h>

#include <thread>

#include "chat/connection.h"
#include "tests/chat/chat_fixture.h"

namespace {

class ServerConnection : public testing::Test {
 protected:
  void TearDown() override {
    captured_streams quiet;
    disconnect_server();
  }
  ScratchConfig config{"SOCKDELAY = 2\n"};
};

TEST_F(ServerConnection, AnsweringServer) {
  LoopbackServer peer;
  captured_streams streams;
  int16_t result = connect_server(LOOPBACK_ADDRESS, peer.port());
  streams.stop();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(streams.out(), "waiting...\rconnect   \n");
  EXPECT_EQ(streams.err(), "");
  EXPECT_STREQ(connection_failure_text(), "");
  ASSERT_TRUE(peer.accept(5000));

  // The client closes first; the server answers the close with its own.
  captured_streams closing;
  int16_t closed = -2;
  std::thread client([&] { closed = disconnect_server(); });
  EXPECT_TRUE(peer.expect_closed(5000));
  peer.close();
  client.join();
  closing.stop();
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(closing.out(), "disconnect...\n");
  EXPECT_EQ(closing.err(), "");
}

TEST_F(ServerConnection, ServerClosedAlready) {
  LoopbackServer peer;
  connect_to(peer);
  peer.close();
  // The chat loop's view: the stack reports the connection gone before the close.
  for (int pass = 0; pass < 50 && connection_poll(); ++pass) connection_idle();
  ASSERT_FALSE(connection_poll());
  EXPECT_EQ(connection_ending(), NET_ENDING_CLOSED);
  captured_streams streams;
  int16_t result = disconnect_server();
  streams.stop();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(streams.out(), "disconnect...\n");
  EXPECT_EQ(streams.err(), "");
}

TEST_F(ServerConnection, RefusedOpen) {
  LoopbackClosedPort refusing;
  captured_streams streams;
  int16_t result = connect_server(LOOPBACK_ADDRESS, refusing.port());
  streams.stop();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(streams.out(), "waiting...\r");
  EXPECT_EQ(streams.err(), "ERROR: Remote reset connection\nvarnel: cannot connect to 127.0.0.1 port " +
                               std::to_string(refusing.port()) + ": connection refused (is a server running there?)\n");
  EXPECT_EQ(std::string(connection_failure_text()),
            "cannot connect to 127.0.0.1 port " + std::to_string(refusing.port()) +
                ": connection refused (is a server running there?)");
}

TEST_F(ServerConnection, OpenThatCannotBegin) {
  // Address 0 is no host: the stack refuses to begin without sending anything.
  captured_streams streams;
  int16_t result = connect_server(0, 3155);
  streams.stop();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(streams.out(), "");
  // The text ends with a line end, so that the line saying where and why stands alone.
  EXPECT_EQ(streams.err(),
            "Sorry, unable to connect to that machine right now!\n"
            "varnel: cannot connect to 0.0.0.0 port 3155: cannot assign requested address\n");
}

TEST_F(ServerConnection, TimeLimits) {
  config.reload("SOCKDELAY = 1\n");
  {
    LoopbackStalledPort silent;
    captured_streams streams;
    int16_t result = connect_server(LOOPBACK_ADDRESS, silent.port());
    streams.stop();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(streams.out(), "waiting...\r");
    EXPECT_EQ(streams.err(), "ERROR: Open timed out\nvarnel: cannot connect to 127.0.0.1 port " +
                                 std::to_string(silent.port()) + ": timed out (no answer)\n");
  }
  {
    // A peer that never answers the close: given up after the socket delay.
    LoopbackServer peer;
    connect_to(peer);
    captured_streams streams;
    int16_t result = disconnect_server();
    streams.stop();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(streams.out(), "disconnect...\n");
    EXPECT_EQ(streams.err(), "ERROR: Connection timed out\n");
  }
}

// Opening again while the console is open: not a word on the standard streams, the cause
// of a failure in the words of connect_server's last line, and a record that was still
// connected drops its old connection for the new one.
TEST_F(ServerConnection, ReconnectingSaysNothingAndGivesTheCause) {
  config.reload("SOCKDELAY = 1\n");
  LoopbackClosedPort refusing;
  LoopbackStalledPort silent;
  struct failure_case {
    const char* name;
    uint32_t address;
    uint16_t port;
    std::string cause;
  };
  const failure_case failures[] = {
      {"refused", LOOPBACK_ADDRESS, refusing.port(), "connection refused (is a server running there?)"},
      {"no answer within the socket delay", LOOPBACK_ADDRESS, silent.port(), "timed out (no answer)"},
      {"cannot even begin", 0, 3155, "cannot assign requested address"},
  };
  for (const failure_case& c : failures) {
    SCOPED_TRACE(c.name);
    captured_streams streams;
    char cause[96] = "untouched";
    EXPECT_EQ(reconnect_server(c.address, c.port, cause, sizeof cause), -1);
    streams.stop();
    EXPECT_EQ(std::string(cause), c.cause);
    EXPECT_EQ(streams.out(), "");
    EXPECT_EQ(streams.err(), "");
    EXPECT_STREQ(connection_failure_text(), "");  // the start's failure text is not touched
  }

  LoopbackServer first, second;
  connect_to(first);
  captured_streams streams;
  char cause[96] = "untouched";
  EXPECT_EQ(reconnect_server(LOOPBACK_ADDRESS, second.port(), cause, sizeof cause), 0);
  streams.stop();
  EXPECT_STREQ(cause, "");
  EXPECT_EQ(streams.out(), "");
  EXPECT_EQ(streams.err(), "");
  ASSERT_TRUE(second.accept(5000));
  EXPECT_TRUE(first.expect_reset(5000));
  connection_send("SAY\nagain\n\n");
  EXPECT_EQ(second.read_until("\n\n", 5000), "SAY\nagain\n\n");
  EXPECT_EQ(connection_ending(), NET_ENDING_NONE);
  EXPECT_TRUE(connection_poll());
  disconnect_from(second);
}

}  // namespace
