// The one line that tells why the connection ended, with the server's last ERROR text made
// safe for the terminal.
#include "chat/end_reason.h"

#include <uchar.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "chat/messages.h"
#include "pc/cp932.h"
#include "pc/render.h"

namespace {

// Room for SERVER_ERROR_SIZE - 1 bytes each shown as a three-byte character.
constexpr size_t SHOWN_SIZE = 3 * SERVER_ERROR_SIZE + 1;

// Appends the UTF-8 form of `c` to out[*length...], within `size` bytes (NUL kept).
void append_utf8(char32_t c, char* out, size_t size, size_t* length) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  size_t n = c32rtomb(bytes, c, &state);
  if (n == static_cast<size_t>(-1)) {  // not a UTF-8 locale: no form for it
    bytes[0] = '?';
    n = 1;
  }
  if (*length + n >= size) return;
  std::memcpy(out + *length, bytes, n);
  *length += n;
}

// `text` (code page 932) as UTF-8 in out: each printable character, pairs read from the
// start as the screen pairs them, and every other byte as its substitute.
void shown_utf8(const char* text, char* out, size_t size) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  size_t length = 0;
  for (size_t i = 0; s[i] != 0;) {
    char32_t c = 0;
    if (cp932_is_lead(s[i]) && s[i + 1] != 0 && (c = cp932_double(s[i], s[i + 1])) != 0) {
      i += 2;
    } else if ((c = cp932_single(s[i])) != 0) {
      i += 1;
    } else {
      c = render_substitute(s[i++]);
    }
    append_utf8(c, out, size, &length);
  }
  out[length] = '\0';
}

}  // namespace

void report_end_reason(net_ending ending, const char* error_text, const char* server_error) {
  char lost[128];
  const char* why = nullptr;
  switch (ending) {
    case NET_ENDING_NONE: return;
    case NET_ENDING_CLOSED: why = "the server closed the connection"; break;
    case NET_ENDING_RESET: why = "the server reset the connection"; break;
    case NET_ENDING_GIVEN_UP: why = "the server stopped reading; the connection was given up"; break;
    case NET_ENDING_LOST:
      std::snprintf(lost, sizeof lost, "the connection to the server was lost (%s)", error_text);
      why = lost;
      break;
  }
  char shown[SHOWN_SIZE] = "";
  if (server_error != nullptr) shown_utf8(server_error, shown, sizeof shown);
  std::fprintf(stderr, "varnel: %s%s%s\n", why, shown[0] != '\0' ? ": " : "", shown);
}
