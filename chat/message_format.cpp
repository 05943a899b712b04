// Bounded formatting of the client's message templates: only "%s" is a directive, filled
// with texts that are copied, never interpreted.
#include "chat/message_format.h"

namespace {

void append_text(char* dest, int16_t size, int16_t* length, const char* text) {
  while (*length < size - 1 && *text != '\0') dest[(*length)++] = *text++;
}

}  // namespace

int16_t format_message(char* dest, int16_t size, const char* format, const char* const* texts,
                       int count) {
  if (size <= 0) return 0;
  int16_t length = 0;
  int used = 0;
  for (const char* p = format; *p != '\0' && length < size - 1;) {
    if (p[0] == '%' && p[1] == 's') {
      const char* text = used < count ? texts[used] : nullptr;
      ++used;
      append_text(dest, size, &length, text != nullptr ? text : "(null)");
      p += 2;
    } else {
      dest[length++] = *p++;
    }
  }
  dest[length] = '\0';
  return length;
}
