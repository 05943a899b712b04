// Connecting again after a loss: the pauses between the tries (the one wait, bounded, with
// the keys working), each try's texts in the history, and the open itself, said nowhere else.
#include "chat/reconnect.h"

#include <cstdio>

#include "base/clock.h"
#include "chat/commands.h"
#include "chat/connection.h"
#include "console/history.h"
#include "console/input.h"
#include "settings/settings.h"

namespace {

// The pause before a try: the keys work until `deadline_ms`. True when the user left.
bool reconnect_pause(int64_t deadline_ms, char* line_buffer, char* nickname) {
  for (;;) {
    if (key_step_unconnected(line_buffer, nickname)) return true;
    // A paste being typed or sent goes on without a wait, as in the chat loop, and is
    // finished before the try: else it went a key or a line a pause, and what was left of
    // it out on the connection made.
    if (input_busy()) continue;
    const int64_t left = deadline_ms - clock_ms();
    if (left <= 0) return false;
    // At once when a key is waiting; no longer than a paste without its end marker takes to end.
    const int32_t bound = input_wait_bound_ms();
    connection_idle_for(static_cast<int>(bound >= 0 && bound < left ? bound : left));
  }
}

}  // namespace

int16_t reconnect_delay_s(int16_t attempt) {
  int16_t delay = 1;
  for (int16_t k = 1; k < attempt && delay < RECONNECT_DELAY_MAX_S; ++k) delay = static_cast<int16_t>(delay * 2);
  return delay < RECONNECT_DELAY_MAX_S ? delay : RECONNECT_DELAY_MAX_S;
}

reconnect_outcome reconnect_after_loss(uint32_t address, uint16_t port, int16_t* tries, char* line_buffer,
                                       char* nickname) {
  const int16_t limit = settings().reconnect;
  while (*tries < limit) {
    *tries = static_cast<int16_t>(*tries + 1);
    const int16_t delay = reconnect_delay_s(*tries);
    char text[160];
    std::snprintf(text, sizeof text, "*** reconnecting (%d/%d) in %d s", *tries, limit, delay);
    history_append(text);
    if (reconnect_pause(clock_ms() + int64_t{delay} * 1000, line_buffer, nickname)) return RECONNECT_LEAVE;
    char cause[96];
    if (reconnect_server(address, port, cause, sizeof cause) == 0) return RECONNECT_CONNECTED;
    std::snprintf(text, sizeof text, "*** reconnect failed: %s", cause);
    history_append(text);
  }
  return RECONNECT_EXHAUSTED;
}
