// The program's one connection to the chat server: connect_server opens it and waits,
// disconnect_server closes it in order; both report on the standard streams.
#include "chat/connection.h"

#include <cstdio>

net_socket server_socket;

namespace {

// The connection's error text, or the stack's general one when it recorded none.
const char* open_error_text() {
  const char* text = net_error_text(&server_socket);
  return (text != nullptr && text[0] != '\0') ? text : "Host refused connection";
}

}  // namespace

int16_t connect_server(uint32_t address, uint16_t port) {
  if (net_open(&server_socket, 0, address, port, nullptr) == 0) {
    std::fputs("Sorry, unable to connect to that machine right now!", stderr);
    return -1;
  }
  std::fputs("waiting...\r", stdout);
  int16_t status = -1;
  net_wait_open(&server_socket, net_socket_delay(), nullptr, &status);
  if (status == 0) {
    std::fputs("connect   \n", stdout);
    return 0;
  }
  std::fprintf(stderr, "ERROR: %s\n", open_error_text());
  return -1;
}

int16_t disconnect_server() {
  std::fputs("disconnect...\n", stdout);
  net_close(&server_socket);
  int16_t status = -1;
  net_wait_closed(&server_socket, net_socket_delay(), nullptr, &status);
  if (status == 1) return 0;
  const char* text = net_error_text(&server_socket);
  std::fprintf(stderr, "ERROR: %s\n", text != nullptr ? text : "");
  return -1;
}

net_ending connection_ending() { return net_ending_of(&server_socket); }

const char* connection_error_text() { return net_error_text(&server_socket); }
