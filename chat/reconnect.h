// The tries to connect again after the connection was lost (the setting reconnect): how
// long each waits, the texts they leave in the history, and the keys typed meanwhile.
#pragma once
#include <cstdint>

// The longest pause before a try, in seconds.
constexpr int16_t RECONNECT_DELAY_MAX_S = 60;

// The pause before try `attempt` (1 for the first), in seconds: 1, 2, 4, ... doubling each
// time, at most RECONNECT_DELAY_MAX_S; 1 for an attempt below 1.
int16_t reconnect_delay_s(int16_t attempt);

enum reconnect_outcome : uint8_t {
  RECONNECT_CONNECTED,  // a try connected: the conversation can begin again
  RECONNECT_EXHAUSTED,  // every try the setting allows has been made
  RECONNECT_LEAVE,      // the user typed /QUIT, /END or /EXIT meanwhile
};

// Tries to connect to `address` and `port` again: tries *tries + 1 up to settings().reconnect,
// each counted in *tries. Before each, "*** reconnecting (k/N) in D s" in the history and a
// pause of D seconds in which the keys work (key_step_unconnected over `line_buffer` and
// `nickname`; a break ends the program at once); after a try that failed, "*** reconnect
// failed: <cause>". Nothing is written on the standard streams: the console is open.
reconnect_outcome reconnect_after_loss(uint32_t address, uint16_t port, int16_t* tries, char* line_buffer,
                                       char* nickname);
