// The command line of varnel: the argument forms and the port conversion.
#include "app/args.h"

#include <cstring>

namespace {

// The built-in nickname: 謎 in code page 932.
constexpr char DEFAULT_NICKNAME[] = "\x93\xE4";

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

uint16_t app_port_value(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;  // unsigned, so overflow wraps as a 32-bit value, without undefined behaviour
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  if (negative) value = 0u - value;
  return static_cast<uint16_t>(value & 0xFFFFu);
}

app_command app_parse_args(int argc, const char* const* argv, app_args* out) {
  *out = app_args{};
  int given = argc - 1;
  if (given < 1 || given > 3) return APP_USAGE;
  if (given == 1 && std::strcmp(argv[1], "--help") == 0) return APP_HELP;
  if (given == 1 && std::strcmp(argv[1], "--version") == 0) return APP_VERSION;
  if (given == 1 && std::strcmp(argv[1], "--settings") == 0) return APP_SETTINGS;
  if (argv[1][0] == '-') return APP_USAGE;
  out->server = argv[1];
  const char* nickname = DEFAULT_NICKNAME;
  if (given == 2) nickname = argv[2];
  if (given == 3) {
    out->port = app_port_value(argv[2]);
    nickname = argv[3];
  }
  out->nickname = nickname;
  return APP_CHAT;
}
