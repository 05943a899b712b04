// The whole conversation: connect, take the screen, announce the nickname, loop over keys
// and frames until the server's END or the connection's loss (after which, as the settings
// reconnect and on_loss ask, it connects again and goes on, or holds the screen for a key).
#pragma once
#include <cstdint>

// 0 when the conversation ran and ended; -1 when it could not begin.
int16_t run_chat(uint32_t address, uint16_t port, const char* nickname);
