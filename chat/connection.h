// The program's one connection to the chat server: opening it with progress on the
// standard streams, the operations the conversation drives it with, and closing it in order.
// The connection record itself is this file's alone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/net.h"

// Opens the connection and waits for it. 0 when established; -1 after writing the reason:
// the stack's text, then "varnel: cannot connect to A.B.C.D port P: <cause>", the cause as
// the system gave it (refused, unreachable, timed out, ...).
int16_t connect_server(uint32_t address, uint16_t port);
// That last line's text after "varnel: " when the last connect_server failed; "" otherwise.
const char* connection_failure_text();
// Closes the connection in order. 0 when closed (or closed already); -1 after the reason.
int16_t disconnect_server();
// Opens the connection again and waits for it, as connect_server does, but writes nothing
// (the console is open): 0 when established; -1 with the cause in the words of
// connect_server's last line ("connection refused (is a server running there?)") in
// `cause`. The record's old connection, if any, is dropped.
int16_t reconnect_server(uint32_t address, uint16_t port, char* cause, size_t size);

// Drives the connection (net_poll): false once it is gone and every byte received before
// its end has been read.
bool connection_poll();
// Received bytes waiting (net_bytes_ready), and moving the first `n` of them into `buffer`
// (net_read, n at most what is waiting): the count moved.
int16_t connection_bytes_ready();
int16_t connection_read(uint8_t* buffer, int16_t n);
// Hands `text` to the stack whole (net_send_text); a failure shows through connection_poll.
void connection_send(const char* text);
// The idle wait of the chat loop (net_idle): until the server or the keyboard has input.
void connection_idle();
// The same wait for at most `timeout_ms`.
void connection_idle_for(int timeout_ms);
// Why the connection ended (NET_ENDING_NONE while it lasts), and the stack's error text.
net_ending connection_ending();
const char* connection_error_text();
