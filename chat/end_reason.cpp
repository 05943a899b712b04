// The one line that tells why the connection ended, with the server's last ERROR text made
// safe for the terminal; the same words are kept for the conversation log and given to the
// screen (a held screen's last row, the history before a try to connect again).
#include "chat/end_reason.h"

#include <cstddef>
#include <cstdio>

#include "text/cp932.h"
#include "text/render.h"

namespace {

// Room for SERVER_ERROR_SIZE - 1 bytes each shown as a three-byte character.
constexpr size_t SHOWN_SIZE = 3 * SERVER_ERROR_SIZE + 1;
// The words of a network failure, its error text among them.
constexpr size_t LOST_SIZE = 128;
static_assert(END_REASON_WORDS_SIZE == LOST_SIZE + 2 + SERVER_ERROR_SIZE);

struct end_reason_state {
  char reported[END_REASON_WORDS_SIZE] = "";  // code page 932
};
end_reason_state reason;

// How the connection ended, in words (`lost` holds them for a network failure); null for
// NET_ENDING_NONE.
const char* ending_words(net_ending ending, const char* error_text, char* lost, size_t size) {
  switch (ending) {
    case NET_ENDING_NONE: break;
    case NET_ENDING_CLOSED: return "the server closed the connection";
    case NET_ENDING_RESET: return "the server reset the connection";
    case NET_ENDING_GIVEN_UP: return "the server stopped reading; the connection was given up";
    case NET_ENDING_LOST:
      std::snprintf(lost, size, "the connection to the server was lost (%s)", error_text);
      return lost;
  }
  return nullptr;
}

}  // namespace

void end_reason_words(net_ending ending, const char* error_text, const char* server_error, char* out,
                      size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  char lost[LOST_SIZE];
  const char* why = ending_words(ending, error_text, lost, sizeof lost);
  if (why == nullptr) return;
  const bool with_text = server_error != nullptr && server_error[0] != '\0';
  int n = std::snprintf(out, size, "%s%s", why, with_text ? ": " : "");
  if (with_text && n > 0 && static_cast<size_t>(n) < size) {
    cp932_copy(out + n, size - static_cast<size_t>(n), server_error);
  }
}

void report_end_reason(net_ending ending, const char* error_text, const char* server_error) {
  char lost[LOST_SIZE];
  const char* why = ending_words(ending, error_text, lost, sizeof lost);
  if (why == nullptr) return;
  char shown[SHOWN_SIZE] = "";
  if (server_error != nullptr) render_text_utf8(server_error, SERVER_ERROR_SIZE, shown, sizeof shown);
  const bool with_text = shown[0] != '\0';
  std::fprintf(stderr, "varnel: %s%s%s\n", why, with_text ? ": " : "", shown);
  end_reason_words(ending, error_text, server_error, reason.reported, sizeof reason.reported);
}

const char* end_reason_reported() { return reason.reported; }
