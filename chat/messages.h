// What the client shows for each frame the server sends: the server message table and the
// bounded formatting of its texts.
#pragma once
#include <cstdint>

#include "chat/frame.h"
#include "chat/message_format.h"

// Room for the longest text a frame can produce: a line of nearly RECV_SIZE bytes in the
// longest template.
constexpr int16_t MESSAGE_TEMPLATE_MAX = 64;
constexpr int16_t MESSAGE_TEXT_SIZE = RECV_SIZE + MESSAGE_TEMPLATE_MAX;


// Bytes kept of the server's last ERROR text, NUL included.
constexpr int16_t SERVER_ERROR_SIZE = 256;

// What the chat loop does once a server message is shown.
enum message_action : uint8_t {
  MESSAGE_NOTHING = 0,
  MESSAGE_SEND_WHOALL,  // the server's BEGIN: answer with WHOALL and the nickname
  MESSAGE_END,          // the server's END: the conversation is over
};

// Adds the history lines for a received frame (and keeps an ERROR frame's text); returns
// what the loop must do then. `nickname` is the conversation's current one (run_chat's):
// under the settings, a SAY of another member that names it is highlighted and rings the
// bell, and a SAY of its own has its name in the own colour.
message_action show_server_message(const frame_view& frame, const char* nickname);
// Line 1 of the last ERROR frame the server sent (code page 932, cut to 255 bytes without
// splitting a character); "" when none came, or it had no line.
const char* server_error_text();
// Forgets it: the start of a conversation.
void server_error_forget();
