// Gathering received bytes into frames without any I/O: finding a frame's end, splitting it
// into lines in place, and discarding the tail of a frame too long for the buffer.
#include "chat/frame_scan.h"

#include <cstring>

// Each LF that has a byte after it is found with memchr, and the byte after it looked at.
int16_t frame_find_end(const uint8_t* bytes, int16_t count) {
  const uint8_t* const last = bytes + count - 1;  // an LF here ends no frame yet
  for (const uint8_t* p = bytes; p < last;) {
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(p, FRAME_LF, static_cast<size_t>(last - p)));
    if (lf == nullptr) return -1;
    if (lf[1] == FRAME_LF) return static_cast<int16_t>(lf - bytes);
    p = lf + 1;
  }
  return -1;
}

int16_t frame_split(uint8_t* bytes, int16_t end, char** table, int16_t table_size, int16_t was_listed) {
  int16_t listed = 0;
  for (uint8_t* p = bytes; p < bytes + end;) {
    uint8_t* lf = static_cast<uint8_t*>(std::memchr(p, FRAME_LF, static_cast<size_t>(bytes + end - p)));
    if (lf == nullptr) break;
    *lf = 0;
    if (listed < table_size) table[listed++] = reinterpret_cast<char*>(lf + 1);
    p = lf + 1;
  }
  for (int16_t i = listed; i < was_listed && i < table_size; ++i) table[i] = nullptr;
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
  s->listed = 0;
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
  s->listed = frame_split(s->buffer, end, s->table, LINE_TABLE_SIZE, s->listed);
  out->line_count = s->listed;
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
