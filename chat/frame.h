// Frames on the wire: building and sending one, and gathering received bytes into frames
// split into a command word and argument lines.
#pragma once
#include <cstdint>

#include "wire/wire.h"

constexpr int16_t SEND_SIZE = FRAME_SIZE;        // send_buffer
constexpr int16_t RECV_SIZE = FRAME_SIZE;        // recv_buffer
constexpr int16_t LINE_TABLE_SIZE = FRAME_LINE_MAX;  // line_table

// A frame just found: its texts lie in place in the receive buffer until drop_frame.
struct frame_view {
  const char* command;
  int line_count;            // 0..256 (lines beyond 256 are consumed but not listed)
  char* const* lines;        // LINE_TABLE_SIZE entries, null past the last line
};

// Builds the command word and each present argument, LF-separated, two LFs after, and
// hands it to the connection in one send (texts too long for send_buffer are cut; the frame
// still ends in LF LF). The outcome is not looked at: a failure shows at the next poll.
void send_frame(const char* command, const char* a1, const char* a2 = nullptr,
                   const char* a3 = nullptr, const char* a4 = nullptr, const char* a5 = nullptr);
// Forgets every held byte: the start of a conversation.
void receive_reset();
// The receive step: reads what is waiting and yields at most one frame, also one already
// held behind the frame dropped last. True with *frame filled when a frame was found (call
// drop_frame after handling it).
bool receive_step(frame_view* frame);
// Drops the frame that receive_step yielded, keeping the bytes after it.
void drop_frame();
