// Bounded formatting of the client's message templates: only "%s" is a directive, filled
// with texts that are copied, never interpreted, and never paired with the bytes around them.
#include "chat/message_format.h"

#include <cstring>

#include "text/cp932.h"

namespace {

// True when text[0..length), walked from its start as the screen pairs bytes, ends on a
// lead byte: a character whose trail is missing. A text whose last byte is no lead byte
// (most) needs no walk.
bool ends_on_lead_byte(const char* text, int16_t length) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  if (length <= 0 || !cp932_is_lead(s[length - 1])) return false;
  int16_t i = 0;
  while (i < length - 1) i = static_cast<int16_t>(i + (cp932_pairs(s[i], s[i + 1]) ? 2 : 1));
  return i == length - 1;
}

// Appends `text` as far as it fits; its incomplete last character, when the whole of it
// went in, as FORMAT_LONE_LEAD.
void append_text(char* dest, int16_t size, int16_t* length, const char* text) {
  const int16_t start = *length;
  const size_t room = static_cast<size_t>(size - 1 - start);
  const size_t text_length = strnlen(text, room + 1);  // room + 1: whether it all fits
  const size_t taken = text_length < room ? text_length : room;
  std::memcpy(dest + start, text, taken);
  *length = static_cast<int16_t>(start + taken);
  // Looked at in the text, not in the bytes just copied (the same bytes; reading a byte of
  // a copy just written waits for the copy).
  if (text_length <= room && ends_on_lead_byte(text, static_cast<int16_t>(taken))) {
    dest[*length - 1] = static_cast<char>(FORMAT_LONE_LEAD);
  }
}

}  // namespace

int16_t format_message(char* dest, int16_t size, const char* format, const char* const* texts,
                       int count, int16_t* starts) {
  for (int i = 0; starts != nullptr && i < count; ++i) starts[i] = -1;
  if (size <= 0) return 0;
  int16_t length = 0;
  int used = 0;
  for (const char* p = format; *p != '\0' && length < size - 1;) {
    if (p[0] == '%' && p[1] == 's') {
      const char* text = used < count ? texts[used] : nullptr;
      if (starts != nullptr && used < count) starts[used] = length;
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
