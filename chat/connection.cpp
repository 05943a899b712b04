// The program's one connection to the chat server: connect_server opens it and waits,
// disconnect_server closes it in order (both report on the standard streams), and
// reconnect_server opens it again without a word while the console is open; in between the
// conversation reaches it only through the connection_ operations.
#include "chat/connection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

net_socket server_socket;  // the one connection record of the run
// "cannot connect to A.B.C.D port P: <cause>" after a failed connect_server; "" otherwise.
char failure_text[192];

// The connection's error text, or the stack's general one when it recorded none.
const char* open_error_text() {
  const char* text = net_error_text(&server_socket);
  return (text != nullptr && text[0] != '\0') ? text : "Host refused connection";
}

// The system's cause of a failed open in the user's words.
const char* cause_words(int err, char* scratch, size_t size) {
  switch (err) {
    case 0: return "the connection could not be made";
    case ECONNREFUSED: return "connection refused (is a server running there?)";
    case EHOSTUNREACH: return "host unreachable";
    case ENETUNREACH: return "network unreachable";
    case ETIMEDOUT: return "timed out (no answer)";
    default: break;
  }
  std::snprintf(scratch, size, "%s", std::strerror(err));
  if (scratch[0] >= 'A' && scratch[0] <= 'Z') scratch[0] = static_cast<char>(scratch[0] - 'A' + 'a');
  return scratch;
}

// After the stack's error text: one line that says where and why, kept for the log's end.
void report_failure(uint32_t address, uint16_t port) {
  char scratch[96];
  std::snprintf(failure_text, sizeof failure_text, "cannot connect to %u.%u.%u.%u port %u: %s",
                static_cast<unsigned>(address >> 24), static_cast<unsigned>(address >> 16 & 255),
                static_cast<unsigned>(address >> 8 & 255), static_cast<unsigned>(address & 255),
                static_cast<unsigned>(port), cause_words(net_open_errno(&server_socket), scratch, sizeof scratch));
  std::fprintf(stderr, "varnel: %s\n", failure_text);
}

}  // namespace

int16_t connect_server(uint32_t address, uint16_t port) {
  failure_text[0] = '\0';
  if (net_open(&server_socket, 0, address, port, nullptr) == 0) {
    // Ends with a line end, so that the line after it stands on its own.
    std::fputs("Sorry, unable to connect to that machine right now!\n", stderr);
    report_failure(address, port);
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
  report_failure(address, port);
  return -1;
}

const char* connection_failure_text() { return failure_text; }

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

int16_t reconnect_server(uint32_t address, uint16_t port, char* cause, size_t size) {
  int16_t status = -1;
  if (net_open(&server_socket, 0, address, port, nullptr) != 0)
    net_wait_open(&server_socket, net_socket_delay(), nullptr, &status);
  if (status == 0) {
    if (size > 0) cause[0] = '\0';
    return 0;
  }
  char scratch[96];
  std::snprintf(cause, size, "%s", cause_words(net_open_errno(&server_socket), scratch, sizeof scratch));
  return -1;
}

bool connection_poll() { return net_poll(&server_socket) != 0; }

int16_t connection_bytes_ready() { return net_bytes_ready(&server_socket); }

int16_t connection_read(uint8_t* buffer, int16_t n) { return net_read(&server_socket, buffer, n); }

void connection_send(const char* text) { net_send_text(&server_socket, text); }

void connection_idle() { net_idle(&server_socket); }

void connection_idle_for(int timeout_ms) { net_idle_for(&server_socket, timeout_ms); }

net_ending connection_ending() { return net_ending_of(&server_socket); }

const char* connection_error_text() { return net_error_text(&server_socket); }
