// varnel-server: splitting received frames and building bounded frames to send.
#include <cstring>

#include "pc/cp932.h"
#include "server/server.h"

size_t frame_skip_blanks(const char* buf, size_t len) {
  size_t n = 0;
  while (n < len && buf[n] == '\n') ++n;
  return n;
}

size_t frame_take(char* buf, size_t len, server_frame* out) {
  size_t p = 0;
  while (p + 1 < len && !(buf[p] == '\n' && buf[p + 1] == '\n')) ++p;
  if (p + 1 >= len) return 0;
  out->word = buf;
  out->count = 0;
  for (size_t i = 0; i < p; ++i) {
    if (buf[i] != '\n') continue;
    buf[i] = 0;
    if (out->count < SERVER_LINE_MAX) out->lines[out->count++] = buf + i + 1;
  }
  buf[p] = 0;
  return p + 2;
}

void frame_start(frame_text* f, const char* word) {
  size_t n = cp932_cut(word, SERVER_FRAME_MAX - 2);
  std::memcpy(f->bytes, word, n);
  f->len = n;
}

bool frame_fits(const frame_text* f, size_t n) { return f->len + 1 + n + 2 <= SERVER_FRAME_MAX; }

void frame_add(frame_text* f, const char* line) {
  if (line[0] == 0 || !frame_fits(f, 1)) return;
  size_t room = SERVER_FRAME_MAX - f->len - 3;  // the LF before the line, the final two
  size_t n = cp932_cut(line, room);
  if (n == 0) return;
  f->bytes[f->len++] = '\n';
  std::memcpy(f->bytes + f->len, line, n);
  f->len += n;
}

void frame_finish(frame_text* f) {
  f->bytes[f->len++] = '\n';
  f->bytes[f->len++] = '\n';
}
