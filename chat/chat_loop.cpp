// run_chat: the whole conversation. Connect, take the screen, announce the nickname, then
// loop over the stack, the keyboard and received frames until END or the connection's loss;
// after a loss, as the settings ask, connect again (and loop on) or hold the screen.
#include "chat/chat_loop.h"

#include <cstdio>

#include "chat/commands.h"
#include "chat/connection.h"
#include "chat/end_reason.h"
#include "chat/frame.h"
#include "chat/messages.h"
#include "chat/reconnect.h"
#include "console/history.h"
#include "console/hold.h"
#include "console/input.h"
#include "console/names.h"
#include "console/screen.h"
#include "settings/settings.h"
#include "text/cp932.h"

namespace {

struct chat_loop_state {
  // Tries to connect again since the server last welcomed the client (its BEGIN): a
  // connection lost before the welcome counts on, so that a server that takes the
  // connection and drops it at once (a full room) is not tried for ever.
  int16_t tries = 0;
};
chat_loop_state chat;

// How the connection ended, kept when it ends: opening the record again forgets it.
struct connection_end {
  net_ending ending;
  const char* error_text;  // the stack's text (a static string)
};

// Every way out after the connection was made: the console first, then the connection.
void end_conversation() {
  screen_close();
  disconnect_server();
  names_follow_own(nullptr);  // the nickname buffer it follows ends with the conversation
}

// Shows a received frame and does what it asks; true when it ends the conversation.
bool handle_frame(const frame_view& frame, const char* nickname) {
  message_action action = show_server_message(frame, nickname);
  if (action == MESSAGE_SEND_WHOALL) {
    chat.tries = 0;  // welcomed: a later loss has every try again
    send_frame("WHOALL", nickname);
  }
  return action == MESSAGE_END;
}

// The connection is gone, but frames received before its end may be complete in the
// receive buffer: each is handled, in order, as in a pass. True when one was END.
bool show_frames_left(const char* nickname) {
  frame_view frame;
  while (receive_step(&frame)) {
    if (handle_frame(frame, nickname)) return true;
    drop_frame();
  }
  return false;
}

// A loss: the connection ended from the server's side or the network's (not with the
// server's END, handled before), and the user had not asked to end it with END.
bool is_loss(const connection_end& end) { return end.ending != NET_ENDING_NONE && !commands_end_sent(); }

// The held screen: why on the last row, until a key other than the scroll keys.
void show_loss_until_a_key(const connection_end& end) {
  char why[END_REASON_WORDS_SIZE];
  end_reason_words(end.ending, end.error_text, server_error_text(), why, sizeof why);
  hold_begin(why);
  while (!hold_key_step()) connection_idle();  // no connection: only the keys wake it
}

// After a loss: the tries to connect again, then the held screen, as the settings ask.
// True when connected again and the nickname announced: the loop goes on, with the history
// and the input line as they were; false when the conversation ends.
bool recover_from_loss(const connection_end& end, uint32_t address, uint16_t port, char* line_buffer,
                       char* nickname) {
  if (settings().reconnect > 0) {
    char text[4 + END_REASON_WORDS_SIZE] = "*** ";
    end_reason_words(end.ending, end.error_text, server_error_text(), text + 4, sizeof text - 4);
    history_append(text);
    switch (reconnect_after_loss(address, port, &chat.tries, line_buffer, nickname)) {
      case RECONNECT_CONNECTED:
        receive_reset();  // nothing of the old connection's last frame
        server_error_forget();
        send_frame("BEGIN", nickname);
        return true;
      case RECONNECT_LEAVE: return false;
      case RECONNECT_EXHAUSTED: break;
    }
  }
  if (settings().on_loss == ON_LOSS_HOLD) show_loss_until_a_key(end);
  return false;
}

}  // namespace

int16_t run_chat(uint32_t address, uint16_t port, const char* nickname_argument) {
  char nickname[NICKNAME_SIZE];
  char line_buffer[LINE_BUFFER_SIZE];
  // The one cut of the nickname argument: what the buffer holds, no character split.
  cp932_copy(nickname, sizeof nickname, nickname_argument);
  line_buffer[0] = '\0';
  receive_reset();
  server_error_forget();
  commands_forget();
  chat.tries = 0;

  if (connect_server(address, port) != 0) return -1;
  if (screen_open() != 0) {
    std::fputs("machine initial error\n", stderr);
    const char* why = screen_failure();
    if (why != nullptr) std::fprintf(stderr, "varnel: %s\n", why);
    end_conversation();
    return -1;
  }
  send_frame("BEGIN", nickname);
  input_reset();

  for (;;) {
    if (!connection_poll()) {
      if (show_frames_left(nickname)) {
        end_conversation();
        return 0;
      }
      const connection_end end{connection_ending(), connection_error_text()};
      if (is_loss(end) && recover_from_loss(end, address, port, line_buffer, nickname)) continue;
      // However it went meanwhile, the end is said as the loss's.
      end_conversation();
      report_end_reason(end.ending, end.error_text, server_error_text());
      return 0;
    }
    key_step(line_buffer, nickname);
    frame_view frame;
    if (!receive_step(&frame)) {
      // Nothing to show: wait for the keyboard or the server instead of spinning (unless the
      // editor has a paste to go on with), and no longer than a paste without its end
      // marker takes to end.
      if (!input_busy()) {
        const int32_t bound = input_wait_bound_ms();
        if (bound < 0) connection_idle();
        else connection_idle_for(bound);
      }
      continue;
    }
    if (handle_frame(frame, nickname)) {
      end_conversation();
      return 0;
    }
    drop_frame();
  }
}
