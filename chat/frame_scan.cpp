// Gathering received bytes into frames without any I/O: finding a frame's end, splitting it
// into lines in place, and discarding the tail of a frame too long for the buffer.
#include "chat/frame_scan.h"

#include <cstring>

int16_t frame_find_end(const uint8_t* bytes, int16_t count) {
  for (int16_t i = 0; i + 1 < count; ++i) {
    if (bytes[i] == FRAME_LF && bytes[i + 1] == FRAME_LF) return i;
  }
  return -1;
}

int16_t frame_split(uint8_t* bytes, int16_t end, char** table, int16_t table_size) {
  for (int16_t i = 0; i < table_size; ++i) table[i] = nullptr;
  int16_t listed = 0;
  for (int16_t i = 0; i < end; ++i) {
    if (bytes[i] != FRAME_LF) continue;
    bytes[i] = 0;
    if (listed < table_size) table[listed++] = reinterpret_cast<char*>(bytes + i + 1);
  }
  bytes[end] = 0;
  return listed;
}

int16_t frame_skip_tail(frame_state* s, const uint8_t* bytes, int16_t count) {
  for (int16_t i = 0; i < count; ++i) {
    bool lf = bytes[i] == FRAME_LF;
    if (lf && s->skip_last_lf) {
      s->skipping = false;
      s->skip_last_lf = false;
      return static_cast<int16_t>(i + 1);
    }
    s->skip_last_lf = lf;
  }
  return count;
}

void frame_clear(frame_state* s) {
  s->count = 0;
  for (char*& entry : s->table) entry = nullptr;
  s->frame_end = -1;
  s->unsearched = false;
  s->skipping = false;
  s->skip_last_lf = false;
}

int16_t frame_room(const frame_state* s) { return static_cast<int16_t>(RECV_SIZE - s->count); }

bool frame_gather(frame_state* s, int16_t added, frame_view* out) {
  if (added > frame_room(s)) added = frame_room(s);  // never more than was read into room
  if (added <= 0 && !s->unsearched) return false;
  if (added > 0 && s->skipping) {
    uint8_t* fresh = s->buffer + s->count;
    int16_t gone = frame_skip_tail(s, fresh, added);
    added = static_cast<int16_t>(added - gone);
    std::memmove(fresh, fresh + gone, static_cast<size_t>(added));
  }
  if (added > 0) s->count = static_cast<int16_t>(s->count + added);
  s->unsearched = false;

  int16_t end = frame_find_end(s->buffer, s->count);
  if (end < 0) {
    if (s->count == RECV_SIZE) {
      // No frame end in a full buffer: drop it all, and the rest of that frame with it.
      s->skipping = true;
      s->skip_last_lf = s->buffer[RECV_SIZE - 1] == FRAME_LF;
      s->count = 0;
    }
    return false;
  }
  s->frame_end = end;
  out->command = reinterpret_cast<const char*>(s->buffer);
  out->line_count = frame_split(s->buffer, end, s->table, LINE_TABLE_SIZE);
  out->lines = s->table;
  return true;
}

void frame_drop(frame_state* s) {
  if (s->frame_end < 0) return;
  int16_t next = static_cast<int16_t>(s->frame_end + 2);
  int16_t rest = static_cast<int16_t>(s->count - next);
  std::memmove(s->buffer, s->buffer + next, static_cast<size_t>(rest));
  s->count = rest;
  s->frame_end = -1;
  s->unsearched = rest > 0;
}
