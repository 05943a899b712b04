// Scripted TCP peers on 127.0.0.1 for tests: a server that accepts one client and sends,
// reads, closes or resets on command, and the two peers that never answer (an open that
// stalls, a port that refuses). Every wait is bounded by a timeout; nothing sleeps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A chat server's end of one connection. Listens from construction on an ephemeral port;
// the accepted connection sends each write at once (TCP_NODELAY).
// A peer that "never completes the close" is simply one the test does not close(); a peer
// that stops reading is one the test does not read from (with a small receive_buffer the
// client's sends soon have to wait).
class LoopbackServer {
 public:
  // `receive_buffer` > 0 sets SO_RCVBUF of the accepted socket (a small window, to make a
  // slow reader); the kernel rounds it up to its minimum.
  explicit LoopbackServer(int receive_buffer = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The listening port; 0 when the server could not listen.
  uint16_t port() const { return port_; }
  // Accepts the next client (dropping the one before); false when none came in time.
  bool accept(int timeout_ms);
  // Stops listening: opens to the port are refused from now on (the client accepted last
  // stays connected).
  void stop_listening();
  // Listens on the same port again; false when the port could not be had.
  bool listen_again();
  // True once a client was accepted, until this side resets it.
  bool connected() const { return client_ >= 0; }

  // Writes all of `bytes`; false when the client stopped taking them in time or is gone.
  bool send(std::string_view bytes, int timeout_ms = 5000);
  // The next `n` bytes; fewer when the time ran out or the client closed.
  std::string read_exact(size_t n, int timeout_ms);
  // Bytes up to and including the first `terminator` (e.g. "\n\n", one frame); on time-out
  // or close, what was read (the caller sees the terminator missing).
  std::string read_until(std::string_view terminator, int timeout_ms);
  // What is waiting now, after waiting up to `timeout_ms` for at least one byte.
  std::string read_available(int timeout_ms);
  // True when the client's FIN arrives in time; data before it is kept for the reads.
  bool expect_closed(int timeout_ms);
  // True when the client's reset arrives in time (also after its FIN: a close the client
  // gave up on).
  bool expect_reset(int timeout_ms);

  // Orderly close of this side (FIN); the socket stays for reading what the client sends.
  void close();
  // Writes `bytes` (less than one segment) and closes this side at once, so that they reach
  // the client in the same segment as the FIN. False when they could not be written.
  bool send_and_close(std::string_view bytes);
  // Ends the connection with a reset (SO_LINGER 0).
  void reset();

 private:
  // Reads what arrives within `timeout_ms` into pending_; stops at the first byte(s) read.
  bool fill(int timeout_ms);
  std::string take(size_t n);

  int listener_ = -1;
  int client_ = -1;
  uint16_t port_ = 0;
  int receive_buffer_ = 0;
  std::string pending_;  // read from the client, not yet handed to the test
  bool fin_ = false;    // the client's FIN arrived
  bool reset_ = false;  // the client's reset arrived
};

// A port on 127.0.0.1 whose opens get no answer: a listener with a backlog of 0 whose one
// queue place is taken by a connection of its own, so that the kernel drops further SYNs.
class LoopbackStalledPort {
 public:
  LoopbackStalledPort();
  ~LoopbackStalledPort();
  LoopbackStalledPort(const LoopbackStalledPort&) = delete;
  LoopbackStalledPort& operator=(const LoopbackStalledPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  uint16_t port_ = 0;
};

// A port on 127.0.0.1 with nothing listening (bound, so no one else takes it): an open
// there is answered with a reset.
class LoopbackClosedPort {
 public:
  LoopbackClosedPort();
  ~LoopbackClosedPort();
  LoopbackClosedPort(const LoopbackClosedPort&) = delete;
  LoopbackClosedPort& operator=(const LoopbackClosedPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int socket_ = -1;
  uint16_t port_ = 0;
};

// 127.0.0.1 as the stack takes addresses: first octet most significant.
constexpr uint32_t LOOPBACK_ADDRESS = 0x7F000001u;
