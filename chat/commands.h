// The key step: the editor takes a key; a finished line becomes a SAY frame or a slash
// command.
#pragma once

#include "wire/wire.h"  // NICKNAME_SIZE

constexpr int LINE_BUFFER_SIZE = 256;

// One key step over the conversation's line_buffer and nickname (each 256 bytes).
void key_step(char* line_buffer, char* nickname);

// The key step while there is no connection (between tries to connect again): the editor
// and the scroll keys work as ever and /HELP shows the commands; a line that would go to
// the server is not sent and shows in the history as "*** not sent (not connected): " and
// the line, so that nothing typed is lost unseen. True when the line was /QUIT, /END or
// /EXIT: the user leaves.
bool key_step_unconnected(char* line_buffer, char* nickname);

// True once /QUIT, /END or /EXIT has sent END in this conversation: the server's close is
// then the end the user asked for, not a loss.
bool commands_end_sent();
// Forgets it: the start of a conversation.
void commands_forget();
