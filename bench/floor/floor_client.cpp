// The benchmarks' floor: the least a full-screen chat client does with what it receives.
// It joins as NAME, turns each SAY frame into "[name] text", cuts it into rows of the
// window, keeps the newest rows in a ring and, whenever the socket has nothing more to
// give, draws the whole window with one write(2) to the terminal (/dev/tty).
//   floor_client ADDRESS PORT NAME
// Its screen is laid out as varnel's, so both terminals get the same rows: a title bar on
// row 0, the window on rows 1 to N-3, the input bar on row N-2, at most 255 columns. The
// wire is code page 932; rows become UTF-8 through glibc iconv ("CP932") as they are
// drawn. A byte that is no printable character of its own (and a pair iconv cannot
// convert) is drawn as "?", so nothing from the wire reaches the terminal raw. It draws
// no substitutes for East Asian ambiguous widths and reads no keys: it is a floor, not a
// client. It ends, giving the terminal back, when the server closes or on SIGINT, SIGTERM
// or SIGHUP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "bench/floor/floor.h"

namespace {

constexpr int MAX_SIDE = 255;                 // columns and rows, as varnel's screen
constexpr size_t FRAME_MAX = 1024;            // a longer frame is dropped, as varnel does
constexpr size_t RECEIVE_SIZE = 64 * 1024;    // one recv at most
constexpr size_t TEXT_SIZE = 2 * FRAME_MAX;   // "[name] text" of the longest frame
constexpr size_t ROW_UTF8 = 3 * MAX_SIDE;     // a code page 932 byte is at most 3 UTF-8 bytes
constexpr size_t ROW_CONTROLS = 16;           // cursor position and erase of one row
constexpr const char* BAR = "\x1b[97;104m";   // bright white on bright blue, as varnel's bars

struct ring_row {
  unsigned char bytes[MAX_SIDE];  // code page 932, one column per byte
  int length;
};

struct floor_state {
  int tty = -1;
  int sock = -1;
  termios saved{};
  bool raw = false;
  iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
  int cols = 0, rows = 0, window = 0;  // window: the history rows, 1 to rows - 3
  ring_row ring[MAX_SIDE];
  int first = 0, count = 0;            // the oldest row's slot, rows held
  bool dirty = false;                  // rows added since the last draw
  unsigned char held[FRAME_MAX + RECEIVE_SIZE];  // received bytes not yet part of a frame
  size_t held_length = 0;
  bool skipping = false;               // inside an overlong frame, up to its LF LF
  unsigned char text[TEXT_SIZE];
  char out[MAX_SIDE * (ROW_UTF8 + ROW_CONTROLS) + 64];
};
floor_state state;
volatile sig_atomic_t stop_requested = 0;

bool floor_is_lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool floor_is_trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// One-byte printable characters: ASCII graphics and the half-width katakana.
bool floor_is_single(unsigned char b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

bool floor_write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

char* floor_put(char* p, const char* s) {
  const size_t n = std::strlen(s);
  std::memcpy(p, s, n);
  return p + n;
}

// Cursor to 1-based row and column.
char* floor_put_position(char* p, int row, int col) {
  return p + std::sprintf(p, "\x1b[%d;%dH", row, col);
}

// ---- The window ----

// The slot for a new row at the bottom of the window; the oldest goes once it is full.
ring_row* floor_new_row() {
  int slot;
  if (state.count < state.window) {
    slot = (state.first + state.count++) % state.window;
  } else {
    slot = state.first;
    state.first = (state.first + 1) % state.window;
  }
  state.dirty = true;
  return &state.ring[slot];
}

// Cuts the text into rows of the window's width, never inside a double-byte character.
void floor_add_text(const unsigned char* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    ring_row* row = floor_new_row();
    int n = 0;
    while (i < length) {
      const unsigned char b = text[i];
      const bool pair = floor_is_lead(b) && i + 1 < length && floor_is_trail(text[i + 1]);
      const int step = pair ? 2 : 1;
      if (n + step > state.cols) {
        if (n == 0) {  // a one-column window: a double-byte character shows as "?"
          row->bytes[n++] = '?';
          i += static_cast<size_t>(step);
        }
        break;
      }
      if (pair) {
        row->bytes[n] = b;
        row->bytes[n + 1] = text[i + 1];
      } else {
        row->bytes[n] = floor_is_single(b) ? b : '?';
      }
      n += step;
      i += static_cast<size_t>(step);
    }
    row->length = n;
  }
}

// Appends the row as UTF-8; a pair or byte iconv cannot convert is "?" for each byte.
char* floor_put_row(char* p, const ring_row& row) {
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(row.bytes));
  size_t in_left = static_cast<size_t>(row.length);
  size_t out_left = ROW_UTF8;
  while (in_left > 0) {
    if (iconv(state.to_utf8, &in, &in_left, &p, &out_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen: the room is three bytes a byte
    const size_t skip = floor_is_lead(static_cast<unsigned char>(*in)) && in_left >= 2 ? 2 : 1;
    std::memset(p, '?', skip);
    p += skip;
    out_left -= skip;
    in += skip;
    in_left -= skip;
  }
  return p;
}

// The whole window, oldest row at the top, and the cursor back on the input row: one write.
void floor_draw() {
  char* p = state.out;
  for (int k = 0; k < state.count; ++k) {
    const ring_row& row = state.ring[(state.first + k) % state.window];
    p = floor_put_position(p, k + 2, 1);
    p = floor_put_row(p, row);
    if (row.length < state.cols) p = floor_put(p, "\x1b[K");  // the rest of a shorter row
  }
  p = floor_put_position(p, state.rows - 1, 1);
  floor_write_all(state.tty, state.out, static_cast<size_t>(p - state.out));
  state.dirty = false;
}

// The first screen: cleared, the title bar, the input bar, the cursor at its start.
void floor_draw_frame() {
  char* p = floor_put(state.out, "\x1b[?1049h\x1b[m\x1b[H\x1b[2J");
  p = floor_put(p, BAR);
  const int length = static_cast<int>(std::strlen(bench::FLOOR_TITLE));
  const int title = length < state.cols ? length : state.cols;
  std::memcpy(p, bench::FLOOR_TITLE, static_cast<size_t>(title));
  p += title;
  std::memset(p, ' ', static_cast<size_t>(state.cols - title));
  p += state.cols - title;
  p = floor_put(p, "\x1b[m");
  p = floor_put_position(p, state.rows - 1, 1);
  p = floor_put(p, BAR);
  std::memset(p, ' ', static_cast<size_t>(state.cols));
  p += state.cols;
  p = floor_put(p, "\x1b[m");
  p = floor_put_position(p, state.rows - 1, 1);
  floor_write_all(state.tty, state.out, static_cast<size_t>(p - state.out));
}

// ---- Frames ----

// The next line of [*at, end): its start and length; *at moves past its LF. Null when none.
const unsigned char* floor_next_line(const unsigned char** at, const unsigned char* end, size_t* length) {
  if (*at >= end) return nullptr;
  const unsigned char* line = *at;
  const unsigned char* lf = static_cast<const unsigned char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
  if (lf == nullptr) lf = end;
  *length = static_cast<size_t>(lf - line);
  *at = lf + 1;
  return line;
}

// Appends `s` (or "(null)" for a missing line) to the text being formatted, within its size.
size_t floor_format(size_t at, const unsigned char* s, size_t length) {
  if (s == nullptr) {
    s = reinterpret_cast<const unsigned char*>("(null)");
    length = 6;
  }
  if (length > TEXT_SIZE - at) length = TEXT_SIZE - at;
  std::memcpy(state.text + at, s, length);
  return at + length;
}

// One frame, its lines without the final LF LF. SAY shows "[line 1] line 2"; others nothing.
void floor_handle_frame(const unsigned char* frame, size_t size) {
  const unsigned char* at = frame;
  const unsigned char* end = frame + size;
  size_t length = 0;
  const unsigned char* word = floor_next_line(&at, end, &length);
  if (word == nullptr || length != 3 || std::memcmp(word, "SAY", 3) != 0) return;
  size_t name_length = 0, said_length = 0;
  const unsigned char* name = floor_next_line(&at, end, &name_length);
  const unsigned char* said = floor_next_line(&at, end, &said_length);
  size_t n = floor_format(0, reinterpret_cast<const unsigned char*>("["), 1);
  n = floor_format(n, name, name_length);
  n = floor_format(n, reinterpret_cast<const unsigned char*>("] "), 2);
  n = floor_format(n, said, said_length);
  floor_add_text(state.text, n);
}

// Handles every complete frame held; keeps the start of the next one.
void floor_scan() {
  const unsigned char* begin = state.held;
  const unsigned char* end = state.held + state.held_length;
  for (;;) {
    const void* found = memmem(begin, static_cast<size_t>(end - begin), "\n\n", 2);
    if (found == nullptr) break;
    const unsigned char* stop = static_cast<const unsigned char*>(found);
    if (!state.skipping) floor_handle_frame(begin, static_cast<size_t>(stop - begin));
    state.skipping = false;
    begin = stop + 2;
  }
  size_t rest = static_cast<size_t>(end - begin);
  if (rest > FRAME_MAX) {  // an overlong frame: dropped up to its end (a last LF may start it)
    state.skipping = true;
    begin = end - 1;
    rest = *begin == '\n' ? 1 : 0;
  }
  std::memmove(state.held, begin, rest);
  state.held_length = rest;
}

// Reads until the socket is dry; false when the connection ended.
bool floor_receive() {
  for (;;) {
    const ssize_t n = recv(state.sock, state.held + state.held_length, RECEIVE_SIZE, 0);
    if (n > 0) {
      state.held_length += static_cast<size_t>(n);
      floor_scan();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// ---- Start and end ----

void floor_on_signal(int) { stop_requested = 1; }

bool floor_open_terminal() {
  state.tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (state.tty < 0) {
    std::perror("floor_client: /dev/tty");
    return false;
  }
  winsize size{};
  if (ioctl(state.tty, TIOCGWINSZ, &size) != 0 || size.ws_row < 4 || size.ws_col < 1) {
    std::fprintf(stderr, "floor_client: the terminal needs at least 4 rows\n");
    return false;
  }
  state.cols = size.ws_col > MAX_SIDE ? MAX_SIDE : size.ws_col;
  state.rows = size.ws_row > MAX_SIDE ? MAX_SIDE : size.ws_row;
  state.window = state.rows - 3;
  if (tcgetattr(state.tty, &state.saved) == 0) {
    termios t = state.saved;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    state.raw = tcsetattr(state.tty, TCSANOW, &t) == 0;
  }
  return true;
}

void floor_close_terminal() {
  floor_write_all(state.tty, "\x1b[m\x1b[?1049l", 11);
  if (state.raw) tcsetattr(state.tty, TCSANOW, &state.saved);
}

bool floor_connect(const char* address, const char* port_text, const char* name) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  char* rest = nullptr;
  const long port = std::strtol(port_text, &rest, 10);
  if (inet_pton(AF_INET, address, &a.sin_addr) != 1 || *rest != '\0' || port < 1 || port > 65535) {
    std::fprintf(stderr, "floor_client: give a dotted IPv4 address and a port\n");
    return false;
  }
  a.sin_port = htons(static_cast<uint16_t>(port));
  state.sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state.sock < 0 || connect(state.sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("floor_client: connect");
    return false;
  }
  char begin[FRAME_MAX];
  const int n = std::snprintf(begin, sizeof begin, "BEGIN\n%s\n\n", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof begin || send(state.sock, begin, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
    std::fprintf(stderr, "floor_client: cannot announce the name\n");
    return false;
  }
  return fcntl(state.sock, F_SETFL, fcntl(state.sock, F_GETFL) | O_NONBLOCK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor_client ADDRESS PORT NAME\n");
    return 2;
  }
  state.to_utf8 = iconv_open("UTF-8", "CP932");
  if (state.to_utf8 == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "floor_client: iconv has no CP932\n");
    return 1;
  }
  struct sigaction on_stop {};
  on_stop.sa_handler = floor_on_signal;  // no SA_RESTART: the wait returns at once
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &on_stop, nullptr);
  if (!floor_connect(argv[1], argv[2], argv[3]) || !floor_open_terminal()) return 1;
  floor_draw_frame();
  bool open = true;
  while (open && !stop_requested) {
    pollfd p{state.sock, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    open = floor_receive();
    if (state.dirty) floor_draw();
  }
  floor_close_terminal();
  return 0;
}
