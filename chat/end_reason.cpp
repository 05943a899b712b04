// The one line that tells why the connection ended, with the server's last ERROR text made
// safe for the terminal; the same words are kept for the conversation log.
#include "chat/end_reason.h"

#include <cstddef>
#include <cstdio>

#include "chat/messages.h"
#include "text/cp932.h"
#include "text/render.h"

namespace {

// Room for SERVER_ERROR_SIZE - 1 bytes each shown as a three-byte character.
constexpr size_t SHOWN_SIZE = 3 * SERVER_ERROR_SIZE + 1;
// The longest words below, ": " and the server's text.
constexpr size_t REPORTED_SIZE = 128 + 2 + SERVER_ERROR_SIZE;

struct end_reason_state {
  char reported[REPORTED_SIZE] = "";  // code page 932
};
end_reason_state reason;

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
  if (server_error != nullptr) render_text_utf8(server_error, SERVER_ERROR_SIZE, shown, sizeof shown);
  const bool with_text = shown[0] != '\0';
  std::fprintf(stderr, "varnel: %s%s%s\n", why, with_text ? ": " : "", shown);
  int n = std::snprintf(reason.reported, sizeof reason.reported, "%s%s", why, with_text ? ": " : "");
  if (with_text && n > 0 && static_cast<size_t>(n) < sizeof reason.reported) {
    cp932_copy(reason.reported + n, sizeof reason.reported - static_cast<size_t>(n), server_error);
  }
}

const char* end_reason_reported() { return reason.reported; }
