// varnel-server: splitting received frames and building bounded frames to send.
#include <cstring>

#include "text/cp932.h"
#include "server/server.h"

size_t frame_skip_blanks(const char* buf, size_t len) {
  size_t n = 0;
  while (n < len && buf[n] == '\n') ++n;
  return n;
}

size_t frame_take(char* buf, size_t len, server_frame* out) {
  // The line ends first (ends[0] ends the word, ends[k] argument line k - 1): the frame is
  // split only once its end is known.
  size_t ends[SERVER_LINE_MAX + 1];
  size_t found = 0, p = 0;
  for (;;) {
    const void* lf = len > p ? std::memchr(buf + p, '\n', len - p) : nullptr;
    if (!lf) return 0;
    p = static_cast<size_t>(static_cast<const char*>(lf) - buf);
    if (p + 1 >= len) return 0;  // an LF as the last byte decides nothing yet
    if (buf[p + 1] == '\n') break;
    if (found < SERVER_LINE_MAX + 1) ends[found++] = p;  // later lines are consumed, not kept
    ++p;
  }
  out->word = buf;
  out->count = static_cast<int>(found < SERVER_LINE_MAX ? found : SERVER_LINE_MAX);
  for (size_t i = 0; i < found; ++i) buf[ends[i]] = 0;
  for (int i = 0; i < out->count; ++i) out->lines[i] = buf + ends[i] + 1;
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
  size_t n = strnlen(line, room + 1);
  if (n > room) n = cp932_cut(line, room);  // only a line that does not fit is cut
  if (n == 0) return;
  f->bytes[f->len++] = '\n';
  std::memcpy(f->bytes + f->len, line, n);
  f->len += n;
}

void frame_finish(frame_text* f) {
  f->bytes[f->len++] = '\n';
  f->bytes[f->len++] = '\n';
}
