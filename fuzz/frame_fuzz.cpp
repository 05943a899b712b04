// Fuzz target for gathering received bytes into frames: the input, after one byte that picks
// how it arrives in pieces, is the byte stream from the server.
//
// The bytes are placed at buffer + count up to frame_room, as reads would place them; every
// frame found is checked for lines NUL-terminated inside the buffer and compared with the
// frames a plain reading of the stream gives: a frame is the bytes before the first LF LF,
// delivered when it and its LF LF fit the buffer and discarded whole otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chat/frame_scan.h"

namespace {

struct frame_text {
  std::string command;
  std::vector<std::string> lines;  // the listed ones: at most LINE_TABLE_SIZE
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "frame_fuzz: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// A C string cut from raw frame bytes: up to the first NUL, as the receiver sees it.
std::string c_text(const uint8_t* p, size_t n) {
  const void* nul = std::memchr(p, 0, n);
  size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : n;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// The frames a stream holds when read from a fresh start, in order.
void expected_frames(const uint8_t* s, size_t n, std::vector<frame_text>* out) {
  size_t pos = 0;
  for (;;) {
    size_t i = pos;
    while (i + 1 < n && !(s[i] == FRAME_LF && s[i + 1] == FRAME_LF)) ++i;
    if (i + 1 >= n) return;  // no complete frame left: held, never delivered
    size_t length = i - pos;
    if (length + 2 <= static_cast<size_t>(RECV_SIZE)) {
      frame_text f;
      size_t start = pos;
      bool first = true;
      for (size_t j = pos; j <= i; ++j) {
        if (j < i && s[j] != FRAME_LF) continue;
        std::string text = c_text(s + start, j - start);
        if (first) f.command = text;
        else if (f.lines.size() < static_cast<size_t>(LINE_TABLE_SIZE)) f.lines.push_back(text);
        first = false;
        start = j + 1;
      }
      out->push_back(f);
    }
    pos = i + 2;
  }
}

// The state's invariants between passes (no frame held).
void check_idle(const frame_state* s) {
  check(s->count >= 0 && s->count < RECV_SIZE, "count out of 0..1023 between passes");
  check(s->frame_end == -1, "frame_end kept after the frame was dropped");
  check(frame_room(s) == RECV_SIZE - s->count, "room does not match count");
}

// A frame just found: every text lies NUL-terminated in the frame's bytes of the buffer.
frame_text check_found(const frame_state* s, const frame_view& v) {
  check(s->count >= 2 && s->count <= RECV_SIZE, "count out of range with a frame found");
  check(s->frame_end >= 0 && s->frame_end + 2 <= s->count, "frame end outside the held bytes");
  check(s->buffer[s->frame_end] == 0, "frame end not made a NUL");
  check(s->buffer[s->frame_end + 1] == FRAME_LF, "frame not closed by LF LF");
  const char* base = reinterpret_cast<const char*>(s->buffer);
  const char* limit = base + s->frame_end + 1;  // one past the frame's closing NUL
  check(v.command == base, "command not at the start of the buffer");
  check(v.line_count >= 0 && v.line_count <= LINE_TABLE_SIZE, "line_count out of 0..256");
  check(v.lines == s->table, "lines not the state's table");
  frame_text f;
  check(std::memchr(v.command, 0, static_cast<size_t>(limit - v.command)) != nullptr,
        "command not NUL-terminated inside the frame");
  f.command = v.command;
  for (int i = 0; i < LINE_TABLE_SIZE; ++i) {
    const char* line = v.lines[i];
    if (i >= v.line_count) {
      check(line == nullptr, "table entry past line_count not null");
      continue;
    }
    check(line > base && line < limit, "line outside the frame's bytes");
    check(std::memchr(line, 0, static_cast<size_t>(limit - line)) != nullptr,
          "line not NUL-terminated inside the frame");
    f.lines.push_back(line);
  }
  return f;
}

// Picks the sizes of the pieces the stream arrives in.
struct arrivals {
  uint32_t state;
  uint32_t largest;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  size_t piece() { return 1 + next() % largest; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const uint32_t largest[8] = {1, 2, 5, 17, 128, 700, 1024, 3000};
  uint8_t mode = data[0];
  arrivals pieces{0x9E3779B9u ^ mode, largest[mode & 7]};
  bool empty_reads = (mode & 0x08) != 0;  // also reads that brought nothing
  bool clears = (mode & 0x80) != 0;       // the conversation starts afresh now and then
  const uint8_t* stream = data + 1;
  size_t total = size - 1;

  frame_state* s = new frame_state;
  frame_clear(s);
  std::vector<frame_text> got, want;
  size_t segment = 0;  // where the stream started afresh
  size_t at = 0;
  unsigned piece_number = 0;
  while (at < total) {
    ++piece_number;
    if (clears && piece_number % 7 == 0) {
      expected_frames(stream + segment, at - segment, &want);
      frame_clear(s);
      check_idle(s);
      segment = at;
    }
    size_t n = pieces.piece();
    if (n > total - at) n = total - at;
    if (empty_reads && piece_number % 3 == 0) n = 0;
    int16_t room = frame_room(s);
    check(room > 0, "no room between passes");
    if (n > static_cast<size_t>(room)) n = static_cast<size_t>(room);
    std::memcpy(s->buffer + s->count, stream + at, n);
    at += n;
    frame_view v{};
    int16_t found = frame_gather(s, static_cast<int16_t>(n), &v);
    while (found == 1) {
      got.push_back(check_found(s, v));
      frame_drop(s);
      check_idle(s);
      v = frame_view{};
      found = frame_gather(s, 0, &v);
    }
    check(found == 0, "frame_gather returned neither 0 nor 1");
    check_idle(s);
  }
  expected_frames(stream + segment, total - segment, &want);
  delete s;

  check(got.size() == want.size(), "a different number of frames than the stream holds");
  for (size_t i = 0; i < got.size(); ++i) {
    check(got[i].command == want[i].command, "a frame's command differs from the stream's");
    check(got[i].lines == want[i].lines, "a frame's lines differ from the stream's");
  }
  return 0;
}
