// Fuzz target for the editor from keys to the wire: PC keys pushed into the keyboard queue (or
// terminal bytes fed through its decoder) and taken by the key step, one key a step, on the
// in-memory display; the frames it sends are read back from a real loopback connection.
//
// Input: 1 byte of columns (1..255), 1 byte of rows (4..60; bit 7: the colour text memory),
// 1 byte picking the nickname (bits 0-1), the settings of the editor (bit 2 editing, bit 3
// a recall of 3 lines, bit 4 completion, bit 5 the paste guard, bit 6 resize = relayout) and
// whether every step is the key step of a conversation waiting to connect again, which must
// send nothing and keep the nickname (bit 7), then operations: one byte
// (low 3 bits: what; high 5 bits: how many or which) and its operand bytes. Every frame sent
// must be a command word the key step sends (SAY, WHOALL, NAME, MEMO, END) with exactly one
// argument line, at most 1023 bytes, the argument at most 255 bytes and never ending in half
// a double-byte character (walking from its start, a lead byte always has its trail inside
// the line). An empty argument ends the frame early and leaves a stray LF: the protocol
// allows that for SAY and MEMO only. WHOALL and END carry the nickname of the moment, which
// only NAME changes. A SAY begins with "/" only from a paste the user said to send. The
// input line holds whole characters, its cursor on one's boundary; a new screen size (with
// relayout) keeps the line and its cursor, and gives a view within the new row's bounds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chat/commands.h"
#include "chat/connection.h"
#include "console/input.h"
#include "console/names.h"
#include "console/screen.h"
#include "console/video.h"
#include "net/net.h"
#include "pc/bios.h"
#include "text/cp932.h"
#include "tests/support/memory_display.h"
#include "pc/keyboard.h"
#include "pc/keys.h"
#include "settings/settings.h"

// The checks are kept out of the coverage the fuzzer steers by, which they would only slow.
#define CHECKER __attribute__((no_sanitize("coverage")))

namespace {

constexpr int MIN_ROWS = 4;
constexpr int MAX_ROWS = 60;
constexpr size_t FRAME_MAX = 1023;  // send_buffer's 1024 bytes, less the NUL
constexpr size_t ARGUMENT_MAX = LINE_BUFFER_SIZE - 1;
constexpr int ARRIVAL_MS = 10000;  // bound on the wait for the frames sent to arrive
// Sent after the key steps to mark the end of what they sent: byte 0x01 never appears in a
// frame the editor builds (no key stores it, and it is no trail byte).
constexpr char END_MARK[] = "\x01\n\n";

[[noreturn]] void fail(const char* what, const std::string& frame) {
  std::fprintf(stderr, "editor_fuzz: %s\n  frame (%zu bytes):", what, frame.size());
  for (unsigned char c : frame) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

void check(bool ok, const char* what, const std::string& frame = std::string()) {
  if (!ok) fail(what, frame);
}

struct editor_fuzz {
  int peer = -1;          // the server's end of the loopback connection
  std::string received;   // what the peer has read for the current input
  char line_buffer[LINE_BUFFER_SIZE];
  char nickname[NICKNAME_SIZE];
  bool unconnected = false;  // the key step without a connection
  bool slash_says = false;  // the paste guard may send a line beginning with "/" as a SAY
};
editor_fuzz fz;

// Reads whatever has arrived at the peer, without waiting.
void peer_read_waiting() {
  char chunk[4096];
  for (;;) {
    ssize_t n = recv(fz.peer, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      fz.received.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    check(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK), "the loopback connection ended");
    return;
  }
}

// Reads until what the peer has ends with the end mark, within ARRIVAL_MS.
void peer_read_to_mark() {
  const size_t mark = std::strlen(END_MARK);
  for (int waited = 0;;) {
    peer_read_waiting();
    if (fz.received.size() >= mark && fz.received.compare(fz.received.size() - mark, mark, END_MARK) == 0) {
      fz.received.resize(fz.received.size() - mark);
      return;
    }
    check(waited < ARRIVAL_MS, "the frames sent did not arrive");
    pollfd p{fz.peer, POLLIN, 0};
    poll(&p, 1, 100);
    waited += 100;
  }
}

// The loopback connection: a listener on 127.0.0.1 and connect_server to it.
void connect_loopback() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  check(listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0 && getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
        "no listener on 127.0.0.1");
  check(connect_server(0x7F000001u, ntohs(address.sin_port)) == 0, "connect_server to the listener failed");
  fz.peer = accept(listener, nullptr, nullptr);
  check(fz.peer >= 0, "the listener did not accept");
  close(listener);
}

// The input row never shows part of a character: the view starts on a character of the
// line (walking from its start), and no double-byte character begins in the row's last cell.
CHECKER void check_input_row() {
  const uint8_t* bytes = input_bytes();
  int at = 0;
  while (at < input_scroll()) at += cp932_is_lead(bytes[at]) && at + 1 < input_length() ? 2 : 1;
  check(at == input_scroll(), "the input row's view starts inside a character");
  if (console.buffer == nullptr) return;
  for (int j = 0; j < console.screen_columns; ++j) {
    const uint8_t c = video_cell(console.input_row, static_cast<int16_t>(j))[0];
    if (!cp932_is_lead(c)) continue;
    check(j + 1 < console.screen_columns, "the input row's last cell holds half a character");
    ++j;
  }
}

// The input line holds whole characters (a lead byte always with the byte after it) and the
// cursor is on a character's boundary.
CHECKER void check_input_line() {
  const uint8_t* bytes = input_bytes();
  int at = 0;
  bool cursor_seen = input_cursor() == 0;
  while (at < input_length()) {
    check(!cp932_is_lead(bytes[at]) || at + 1 < input_length(), "the input line ends in half a character");
    at += cp932_is_lead(bytes[at]) ? 2 : 1;
    if (at == input_cursor()) cursor_seen = true;
  }
  check(cursor_seen, "the cursor is inside a character");
}

// One pass's key step. Enter and the paste guard send frames: after one, what arrived is
// taken off the connection, so that the kernel's buffers never fill.
void step() {
  pc_key key = 0;
  const bool sends = (bios_key_peek(&key) && (key & 0xFF) == CHAR_ENTER) || input_busy();
  if (fz.unconnected)
    key_step_unconnected(fz.line_buffer, fz.nickname);  // a /QUIT only says the user leaves
  else
    key_step(fz.line_buffer, fz.nickname);
  check_input_row();
  check_input_line();
  if (sends) peer_read_waiting();
}

// Queues a key; while the queue is full, key steps make room, as the chat loop would.
void push(pc_key key) {
  while (!keyboard_push(key)) step();
}

void push_text(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) push(static_cast<uint8_t>(*p));
}

// A well-formed argument: no half double-byte character at its end.
CHECKER bool whole_characters(const std::string& argument) {
  for (size_t i = 0; i < argument.size(); ++i) {
    if (cp932_is_lead(static_cast<uint8_t>(argument[i])) && ++i >= argument.size()) return false;
  }
  return true;
}

// Splits what was sent into frames and checks each; `nickname` is the one the input began with.
CHECKER void check_sent(const std::string& sent, std::string nickname) {
  size_t at = 0;
  while (at < sent.size()) {
    const size_t word_end = sent.find('\n', at);
    const std::string rest = sent.substr(at, 1100);
    check(word_end != std::string::npos, "a command word without its LF", rest);
    const std::string word = sent.substr(at, word_end - at);
    const bool known = word == "SAY" || word == "WHOALL" || word == "NAME" || word == "MEMO" || word == "END";
    check(known, "a command word the key step does not send", rest);
    if (sent.compare(word_end, 3, "\n\n\n") == 0) {
      // An empty argument: the frame ends at once and its last LF follows as a stray byte.
      check(word == "SAY" || word == "MEMO", "an empty argument where there must be a text", rest);
      at = word_end + 3;
      continue;
    }
    const size_t argument_end = sent.find('\n', word_end + 1);
    check(argument_end != std::string::npos && argument_end > word_end + 1, "a frame without its argument", rest);
    check(sent.compare(argument_end, 2, "\n\n") == 0, "not exactly one argument line before LF LF", rest);
    const std::string frame = sent.substr(at, argument_end + 2 - at);
    const std::string argument = sent.substr(word_end + 1, argument_end - word_end - 1);
    check(frame.size() <= FRAME_MAX, "a frame over the send buffer", frame);
    check(argument.size() <= ARGUMENT_MAX, "an argument over the line buffer", frame);
    check(argument.find('\0') == std::string::npos, "a NUL in an argument", frame);
    check(whole_characters(argument), "half a double-byte character sent", frame);
    if (word == "SAY" && !fz.slash_says) check(argument[0] != '/', "a slash command sent as a chat line", frame);
    if (word == "NAME") nickname = argument;
    if (word == "WHOALL" || word == "END") check(argument == nickname, "not the nickname of the moment", frame);
    at = argument_end + 2;
  }
  check(nickname == fz.nickname, "the nickname differs from the last one sent with NAME");
}

// The screen resized and laid out anew: the same line and cursor, a view within the bounds
// of the new row.
CHECKER void resize_to(uint8_t columns, uint8_t rows) {
  const std::string line(reinterpret_cast<const char*>(input_bytes()), static_cast<size_t>(input_length()));
  const int16_t cursor = input_cursor();
  check(memory_display_resize(columns, rows), "no relayout with the setting");
  check(console.screen_columns == columns && console.screen_rows == rows, "the relayout took another geometry");
  check(std::string(reinterpret_cast<const char*>(input_bytes()), static_cast<size_t>(input_length())) == line &&
            input_cursor() == cursor,
        "the relayout changed the input line", line);
  const int most = 255 - columns > 0 ? 255 - columns : 0;
  check(input_scroll() >= 0 && input_scroll() <= most, "the input row's view outside its bounds");
  check_input_row();
  check_input_line();
}

// Nicknames of every length class: short, the default kanji, and the longest, 255 bytes.
std::string nickname_choice(uint8_t b) {
  switch (b % 4) {
    case 0: return "nick";
    case 1: return "\x93\xE4";
    case 2: {
      std::string kanji;
      while (kanji.size() < 254) kanji += "\x93\xE4";
      return kanji;
    }
    default: return std::string(255, 'n');
  }
}

// The lead bytes in one range 0..59.
uint8_t lead_byte(uint8_t b) {
  const int i = b % 60;
  return static_cast<uint8_t>(i < 31 ? 0x81 + i : 0xE0 + i - 31);
}

constexpr pc_key EDIT_KEYS[] = {
    PC_KEY_BACKSPACE, pc_key_of(SCAN_DELETE, 0), pc_key_of(SCAN_LEFT, 0), pc_key_of(SCAN_RIGHT, 0),
    pc_key_of(SCAN_UP, 0), pc_key_of(SCAN_DOWN, 0), pc_key_of(SCAN_PGUP, 0), pc_key_of(SCAN_PGDN, 0),
    pc_key_of(SCAN_HOME, 0), pc_key_of(SCAN_END, 0), PC_KEY_TAB, PC_KEY_ESCAPE, pc_key_of(SCAN_F1, 0),
    pc_key_of(SCAN_CTRL_LEFT, 0), pc_key_of(SCAN_ALT_UP, 0), pc_key_of(SCAN_PASTE_BEGIN, 0),
    // The keys the settings give a meaning: Ctrl-A, E, K, U, W, Y, P, N and the rest.
    0x0001, 0x0005, 0x000B, 0x0015, 0x0017, 0x0019, 0x0010, 0x000E, pc_key_of(SCAN_CTRL_RIGHT, 0),
    pc_key_of(SCAN_ALT_DOWN, 0), pc_key_of(SCAN_PASTE_END, 0), 'b', 'f',
};
constexpr const char* COMMAND_TEXTS[] = {"/name ", "/memo ", "/who", "/quit", "/help", "/end", "/exit", "/NaMe "};

// Reads the input's operations and carries them out.
struct input_reader {
  const uint8_t* at;
  const uint8_t* end;
  bool more() const { return at < end; }
  uint8_t byte() { return at < end ? *at++ : 0; }
};

void run_operation(input_reader* in) {
  const uint8_t op = in->byte();
  const int high = op >> 3;  // 0..31
  switch (op & 7) {
    case 0: {  // any key: scan code and character code
      const uint8_t scan = in->byte();
      push(pc_key_of(scan, in->byte()));
      return;
    }
    case 1: {  // a character code, 1..32 times
      const uint8_t c = in->byte();
      for (int i = 0; i <= high; ++i) push(c);
      return;
    }
    case 2: {  // a double-byte pair, 1..32 times: a lead byte and any second byte
      const uint8_t lead = lead_byte(in->byte());
      const uint8_t trail = in->byte();
      for (int i = 0; i <= high; ++i) {
        push(lead);
        push(trail);
      }
      return;
    }
    case 3: push(PC_KEY_ENTER); return;
    case 4: {  // 1..32 terminal bytes through the decoder; Ctrl-C would end the process
      char bytes[32];
      size_t n = 0;
      for (int i = 0; i <= high && in->more(); ++i) {
        const uint8_t b = in->byte();
        if (b != CHAR_CTRL_C) bytes[n++] = static_cast<char>(b);
      }
      keyboard_feed_bytes(bytes, n);
      return;
    }
    case 5:
      for (int i = 0; i <= high; ++i) step();
      return;
    case 6: push(EDIT_KEYS[high % (sizeof EDIT_KEYS / sizeof EDIT_KEYS[0])]); return;
    default:
      if (high >= 8 && high < 16 && settings().resize == RESIZE_RELAYOUT) {  // a new size
        const uint8_t columns = static_cast<uint8_t>(1 + in->byte() % 255);
        resize_to(columns, static_cast<uint8_t>(1 + in->byte() % 80));
        return;
      }
      if (high < 16) {
        push_text(COMMAND_TEXTS[high % (sizeof COMMAND_TEXTS / sizeof COMMAND_TEXTS[0])]);
        return;
      }
      {  // a nickname seen, for completion: its length (1..32) and its bytes
        char name[33];
        size_t n = 0;
        for (int i = 0; i <= high - 16 && in->more(); ++i) name[n++] = static_cast<char>(in->byte());
        name[n] = '\0';
        names_note(name);
      }
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "editor_fuzz: no C.UTF-8 locale\n");
    std::abort();
  }
  connect_loopback();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t columns = static_cast<uint8_t>(1 + data[0] % 255);
  const uint8_t rows = static_cast<uint8_t>(MIN_ROWS + (data[1] & 0x7F) % (MAX_ROWS - MIN_ROWS + 1));
  settings_values editor;
  editor.editing = (data[2] & 0x04) != 0;
  editor.recall = (data[2] & 0x08) != 0 ? 3 : 0;
  editor.complete = (data[2] & 0x10) != 0;
  editor.paste = (data[2] & 0x20) != 0 ? PASTE_ASK : PASTE_SEND;
  if ((data[2] & 0x40) != 0) editor.resize = RESIZE_RELAYOUT;
  settings_use(editor);
  fz.slash_says = editor.paste == PASTE_ASK;
  names_forget();
  memory_display_use(columns, rows, (data[1] & 0x80) == 0);
  check(screen_open() == 0, "the screen did not open");
  keyboard_reset();
  const std::string nickname = nickname_choice(data[2]);
  std::memcpy(fz.nickname, nickname.c_str(), nickname.size() + 1);
  fz.received.clear();
  fz.unconnected = (data[2] & 0x80) != 0;

  input_reader in{data + 3, data + size};
  while (in.more()) run_operation(&in);
  pc_key key = 0;
  while (bios_key_peek(&key) || input_busy()) step();

  check(connection_poll(), "the connection was lost");
  connection_send(END_MARK);
  peer_read_to_mark();
  if (fz.unconnected) check(fz.received.empty(), "a line went out while there was no connection", fz.received);
  check_sent(fz.received, nickname);
  return 0;
}
