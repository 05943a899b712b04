// The program's one connection to the chat server: opening it with progress on the
// standard streams, and closing it in order.
#pragma once
#include <cstdint>
#include "net/net.h"

// The one connection record of the run (chat/ only).
extern net_socket server_socket;

// Opens the connection and waits for it. 0 when established; -1 after writing the reason.
int16_t connect_server(uint32_t address, uint16_t port);
// Closes the connection in order. 0 when closed (or closed already); -1 after the reason.
int16_t disconnect_server();
// Why the connection ended (NET_ENDING_NONE while it lasts), and the stack's error text.
net_ending connection_ending();
const char* connection_error_text();
