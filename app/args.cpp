// The command line of varnel: the argument forms, the port conversion and the escaping of
// typed texts shown in messages.
#include "app/args.h"

#include <cstdio>
#include <cstring>


namespace {

// The built-in nickname: 謎 in code page 932.
constexpr char default_nickname[] = "\x93\xE4";

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 character at s[0..len) that is not a control character
// (C0, DEL, C1), or 0 when the bytes there are anything else.
size_t utf8_printable_length(const unsigned char* s, size_t len) {
  unsigned char b = s[0];
  if (b >= 0x20 && b <= 0x7E) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b == 0xC2) {
    n = 2;
    lo = 0xA0;  // C2 80..C2 9F are the C1 controls
  } else if (b >= 0xC3 && b <= 0xDF) {
    n = 2;
  } else if (b == 0xE0) {
    n = 3;
    lo = 0xA0;
  } else if (b == 0xED) {
    n = 3;
    hi = 0x9F;  // no surrogates
  } else if (b >= 0xE1 && b <= 0xEF) {
    n = 3;
  } else if (b == 0xF0) {
    n = 4;
    lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    n = 4;
  } else if (b == 0xF4) {
    n = 4;
    hi = 0x8F;
  } else {
    return 0;
  }
  if (len < n || s[1] < lo || s[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (!is_continuation(s[i])) return 0;
  return n;
}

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

int16_t app_parse_args(int argc, const char* const* argv, app_args* out) {
  *out = app_args{};
  int given = argc - 1;
  if (given < 1 || given > 3) return -1;
  out->server = argv[1];
  const char* nickname = default_nickname;
  if (given == 2) nickname = argv[2];
  if (given == 3) {
    out->port = app_port_value(argv[2]);
    nickname = argv[3];
  }
  out->nickname = nickname;
  return 0;
}

size_t app_safe_text(const char* text, size_t len, char* out, size_t out_size) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t in = 0, used = 0;
  if (out_size == 0) return 0;
  while (in < len) {
    size_t n = utf8_printable_length(s + in, len - in);
    size_t need = n > 0 ? n : 4;
    if (used + need + 1 > out_size) break;
    if (n > 0) {
      std::memcpy(out + used, s + in, n);
      in += n;
    } else {
      std::snprintf(out + used, 5, "\\x%02X", s[in]);
      in += 1;
    }
    used += need;
  }
  out[used] = 0;
  return in;
}
