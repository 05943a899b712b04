// Gathering received bytes into frames, without any I/O: the held bytes, the search for a
// frame's end, the split into lines and the discarding of an overlong frame's tail.
#pragma once
#include <cstdint>

#include "chat/frame.h"

// Received bytes not yet consumed, and what is known about them.
struct frame_state {
  uint8_t buffer[RECV_SIZE] = {};     // held bytes, from offset 0
  int16_t count = 0;                  // bytes held: 0..1023 between passes
  char* table[LINE_TABLE_SIZE] = {};  // the argument lines of the frame just found
  int16_t listed = 0;                 // entries of `table` that are not null: those first
  int16_t frame_end = -1;             // first LF of the found frame's LF LF, or -1
  bool unsearched = false;            // bytes left behind a dropped frame, not searched yet
  bool skipping = false;              // discarding the tail of a frame that overflowed
  bool skip_last_lf = false;          // while skipping: the last byte discarded was an LF
};

// Offset of the first LF directly followed by another LF among bytes[0..count), or -1.
int16_t frame_find_end(const uint8_t* bytes, int16_t count);

// Splits the frame bytes[0..end + 1] in place: each LF at an offset up to `end` becomes a
// NUL and the line after it (before `end`) is listed in `table`, entry 0 first; at most
// `table_size` lines are listed, the rest of the table is null (`was_listed`: the entries
// not null before, all others are null already). Returns the lines listed.
int16_t frame_split(uint8_t* bytes, int16_t end, char** table, int16_t table_size, int16_t was_listed);

// Discards bytes of an overlong frame's tail from bytes[0..count): returns how many belong
// to it, up to and including its closing LF LF (whose first LF may already be gone, as
// skip_last_lf tells); clears `skipping` once that end was found.
int16_t frame_skip_tail(frame_state* s, const uint8_t* bytes, int16_t count);

// Forgets every held byte and any tail being discarded.
void frame_clear(frame_state* s);
// Room left behind the held bytes: where the next read goes, and how much it may bring.
int16_t frame_room(const frame_state* s);
// Takes `added` bytes that were just placed at buffer + count, then looks for one frame:
// true with *out filled (until frame_drop). With no bytes added it searches only held bytes
// that were left behind a dropped frame. A full buffer without a frame end is dropped and
// the rest of that frame is discarded as it comes.
bool frame_gather(frame_state* s, int16_t added, frame_view* out);
// Drops the frame that frame_gather found, keeping the bytes after it.
void frame_drop(frame_state* s);
