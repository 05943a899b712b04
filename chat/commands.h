// The key step: the editor takes a key; a finished line becomes a SAY frame or a slash
// command.
#pragma once

#include "wire/wire.h"  // NICKNAME_SIZE

constexpr int LINE_BUFFER_SIZE = 256;

// One key step over the conversation's line_buffer and nickname (each 256 bytes).
void key_step(char* line_buffer, char* nickname);
