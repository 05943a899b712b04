// run_chat: the whole conversation. Connect, take the screen, announce the nickname, then
// loop over the stack, the keyboard and received frames until END or the connection's loss.
#include "chat/chat_loop.h"

#include <cstdio>

#include "chat/commands.h"
#include "chat/connection.h"
#include "chat/end_reason.h"
#include "chat/frame.h"
#include "chat/messages.h"
#include "console/input.h"
#include "console/screen.h"
#include "text/cp932.h"

namespace {

// Every way out after the connection was made: the console first, then the connection.
void end_conversation() {
  screen_close();
  disconnect_server();
}

// Shows a received frame and does what it asks; true when it ends the conversation.
bool handle_frame(const frame_view& frame, const char* nickname) {
  message_action action = show_server_message(frame, nickname);
  if (action == MESSAGE_SEND_WHOALL) send_frame("WHOALL", nickname);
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

}  // namespace

int16_t run_chat(uint32_t address, uint16_t port, const char* nickname_argument) {
  char nickname[NICKNAME_SIZE];
  char line_buffer[LINE_BUFFER_SIZE];
  // The one cut of the nickname argument: what the buffer holds, no character split.
  cp932_copy(nickname, sizeof nickname, nickname_argument);
  line_buffer[0] = '\0';
  receive_reset();
  server_error_forget();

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
      bool ended_by_server = show_frames_left(nickname);
      end_conversation();
      if (!ended_by_server) {
        report_end_reason(connection_ending(), connection_error_text(), server_error_text());
      }
      return 0;
    }
    key_step(line_buffer, nickname);
    frame_view frame;
    if (!receive_step(&frame)) {
      // Nothing to show: wait for the keyboard or the server instead of spinning.
      connection_idle();
      continue;
    }
    if (handle_frame(frame, nickname)) {
      end_conversation();
      return 0;
    }
    drop_frame();
  }
}
