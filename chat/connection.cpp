// The program's one connection to the chat server: connect_server opens it and waits,
// disconnect_server closes it in order (both report on the standard streams); in between the
// conversation reaches it only through the connection_ operations.
#include "chat/connection.h"

#include <cstdio>

namespace {

net_socket server_socket;  // the one connection record of the run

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

bool connection_poll() { return net_poll(&server_socket) != 0; }

int16_t connection_bytes_ready() { return net_bytes_ready(&server_socket); }

int16_t connection_read(uint8_t* buffer, int16_t n) { return net_read(&server_socket, buffer, n); }

void connection_send(const char* text) { net_send_text(&server_socket, text); }

void connection_idle() { net_idle(&server_socket); }

net_ending connection_ending() { return net_ending_of(&server_socket); }

const char* connection_error_text() { return net_error_text(&server_socket); }
