// Frames on the wire: send_frame builds one in send_buffer and hands it to the connection;
// the receive step reads waiting bytes into recv_buffer and yields at most one frame a pass.
#include "chat/frame.h"

#include <cstring>

#include "chat/connection.h"
#include "chat/frame_scan.h"

namespace {

struct frame_module {
  char send_buffer[SEND_SIZE];  // the frame being built, NUL-terminated
  frame_state recv;             // recv_buffer, recv_count, line_table
};
frame_module frames;

// Appends `text` at send_buffer + *length, keeping `limit` bytes at most in the buffer.
void append_bounded(const char* text, int16_t* length, int16_t limit) {
  while (*length < limit && *text != '\0') {
    frames.send_buffer[(*length)++] = *text++;
  }
}

}  // namespace

void send_frame(const char* command, const char* a1, const char* a2, const char* a3,
                   const char* a4, const char* a5) {
  // The frame always ends in LF LF: a text too long for the buffer is cut before them.
  const int16_t limit = SEND_SIZE - 3;
  int16_t length = 0;
  append_bounded(command != nullptr ? command : "", &length, limit);
  const char* const arguments[] = {a1, a2, a3, a4, a5};
  for (const char* argument : arguments) {
    if (argument == nullptr) continue;
    append_bounded("\n", &length, limit);
    append_bounded(argument, &length, limit);
  }
  frames.send_buffer[length++] = '\n';
  frames.send_buffer[length++] = '\n';
  frames.send_buffer[length] = '\0';
  connection_send(frames.send_buffer);
}

void receive_reset() { frame_clear(&frames.recv); }

bool receive_step(frame_view* frame) {
  // A frame held behind the one dropped last is the next one whatever is read now: it is
  // taken first, and the bytes wait in the connection's buffer until the held ones hold no
  // frame, so that dropping a frame moves fewer bytes.
  if (frame_gather(&frames.recv, 0, frame)) return true;
  int16_t ready = connection_bytes_ready();
  if (ready <= 0) return false;
  int16_t room = frame_room(&frames.recv);
  int16_t n = ready < room ? ready : room;
  // Only what the stack really moved counts, should the connection end meanwhile.
  int16_t moved = connection_read(frames.recv.buffer + frames.recv.count, n);
  if (moved < 0) moved = 0;
  if (moved > n) moved = n;
  return frame_gather(&frames.recv, moved, frame);
}

void drop_frame() { frame_drop(&frames.recv); }
