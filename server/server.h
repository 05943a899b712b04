// varnel-server, the bundled chat server: its limits and the procedures its three parts
// (frames, the room, the connections) offer each other.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/cp932.h"  // cp932_cut: bounded texts never split a double-byte character

constexpr int server_client_max = 64;        // connections served at once
constexpr size_t server_frame_max = 1024;    // bytes of one frame, its two final LFs included
constexpr size_t server_queue_max = 32768;   // bytes waiting to go out to one client
constexpr size_t server_name_max = 255;      // bytes of a nickname (the client's buffer)
constexpr int server_line_max = 256;         // argument lines of a received frame kept

// ---- frame.cpp: frames in bytes ----

// A received frame, split in place: NUL-terminated command word and argument lines.
struct server_frame {
  const char* word;
  int count;  // argument lines kept in lines[], at most server_line_max
  const char* lines[server_line_max];
};

// Bytes at the start of buf[0..len) that are LFs between frames (a client's empty
// argument ends its frame early and leaves one): the caller drops them.
size_t frame_skip_blanks(const char* buf, size_t len);
// Finds the frame at the start of buf[0..len) (its end is the first LF LF). 0 when it is
// not complete yet; else splits it in place into *out and returns its length in bytes.
// Lines beyond server_line_max are consumed and ignored.
size_t frame_take(char* buf, size_t len, server_frame* out);

// A frame being built; never longer than server_frame_max, so every client can hold it.
struct frame_text {
  char bytes[server_frame_max];
  size_t len;
};
// Starts a frame with its command word.
void frame_start(frame_text* f, const char* word);
// True when an argument line of `n` bytes still fits whole.
bool frame_fits(const frame_text* f, size_t n);
// Adds an argument line, cut (never inside a double-byte character) to the room left.
// Empty lines cannot be sent (they end a frame) and are skipped.
void frame_add(frame_text* f, const char* line);
// Ends the frame with its empty line.
void frame_finish(frame_text* f);
// ---- clients.cpp: the connections ----

// Queues bytes for client `id`. A client whose queue would overflow is dropped.
void clients_send(int id, const char* bytes, size_t n);
// Sends what is queued for client `id`, then closes its connection in order.
void clients_finish(int id);
// Serves the listening socket until the process is stopped. Returns 1 on a fatal error.
int clients_run(int listen_fd);

// ---- room.cpp: the chat room and the protocol ----

// A connection has been accepted into slot `id`.
void room_enter(int id);
// The connection in slot `id` has ended or been dropped.
void room_leave(int id);
// Client `id` sent a frame.
void room_frame(int id, const server_frame* f);
