// Fuzz target for parsing WATTCP.CFG: any bytes as the file's text, and now and then any
// bytes as its name.
//
// Input: 1 byte of flags (bit 0: the name is the bytes up to the first NUL that follows;
// bit 1: no name given), then the file's bytes. Every message must be one bounded line of
// printable ASCII naming the file and a line of the text, one message a line at most, and the
// settings must stay within their ranges, their strings NUL-terminated in their fields.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/config.h"

namespace {

constexpr size_t MESSAGE_MAX = 2048;  // longer than any message the parser builds

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "config_fuzz: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

struct reports {
  const char* prefix;       // "<name>:" when the name is known to be shown as it is; else null
  unsigned long lines;      // lines in the text
  unsigned long last_line;  // the line of the last message, 0 before any
};

void on_report(void* context, const char* message) {
  reports* r = static_cast<reports*>(context);
  check(message != nullptr, "a null message");
  size_t length = strnlen(message, MESSAGE_MAX);
  check(length < MESSAGE_MAX, "a message not NUL-terminated within its bound");
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(message[i]);
    check(c >= 0x20 && c < 0x7F, "a message with a byte that is not printable ASCII");
  }
  if (r->prefix == nullptr) return;
  size_t n = std::strlen(r->prefix);
  check(std::strncmp(message, r->prefix, n) == 0, "a message that does not start with the file name");
  const char* p = message + n;
  check(std::isdigit(static_cast<unsigned char>(*p)) != 0, "a message without a line number");
  char* after = nullptr;
  unsigned long line = std::strtoul(p, &after, 10);
  check(after[0] == ':' && after[1] == ' ', "a line number not followed by \": \"");
  check(line >= 1 && line <= r->lines, "a message naming a line the text does not have");
  check(line > r->last_line, "two messages for one line, or out of order");
  r->last_line = line;
}

bool is_dotted_quad(const char* text) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
  return a <= 255 && b <= 255 && c <= 255 && d <= 255;
}

void check_settings(const net_config* config) {
  check(config->sockdelay >= 0, "SOCKDELAY below 0");
  check(config->domainto >= -1, "DOMAINTO below -1");
  check(net_config_domainto(config) >= 0, "a negative name lookup time");
  check(std::memchr(config->nameserver, 0, sizeof config->nameserver) != nullptr, "nameserver not NUL-terminated");
  check(config->nameserver[0] == '\0' || is_dotted_quad(config->nameserver), "nameserver not a dotted quad");
  check(config->trace_mode == NET_TRACE_HEADERS || config->trace_mode == NET_TRACE_ALL, "trace mode out of range");
  check(std::memchr(config->trace_file, 0, sizeof config->trace_file) != nullptr, "trace file not NUL-terminated");
  check(config->trace_file[0] != '\0', "empty trace file name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  const uint8_t* p = data + 1;
  size_t count = size - 1;

  char* name = nullptr;
  reports r{"WATTCP.CFG:", 1, 0};
  if (flags & 1) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, count));
    size_t n = nul ? static_cast<size_t>(nul - p) : count;
    name = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(name, p, n);
    name[n] = '\0';
    p += nul ? n + 1 : n;
    count -= nul ? n + 1 : n;
    r.prefix = nullptr;
  } else if (flags & 2) {
    r.prefix = "WATTCP.CFG:";  // what the parser calls a file without a name
  }
  const char* file_name = (flags & 1) ? name : (flags & 2) ? nullptr : "WATTCP.CFG";

  // The text in a block of its own exact size, so that any read past it is caught.
  uint8_t* text = static_cast<uint8_t*>(std::malloc(count ? count : 1));
  if (count) std::memcpy(text, p, count);
  for (size_t i = 0; i < count; ++i) r.lines += text[i] == '\n';

  net_config config;
  check_settings(&config);
  net_config_parse(&config, file_name, text, count, on_report, &r);
  check_settings(&config);
  // Parsed again over the result: the same text applies the same settings.
  net_config again = config;
  reports quiet = r;
  quiet.last_line = 0;
  net_config_parse(&again, file_name, text, count, on_report, &quiet);
  check(std::memcmp(&again, &config, sizeof config) == 0, "parsing a text twice changed the settings again");

  std::free(text);
  std::free(name);
  return 0;
}
