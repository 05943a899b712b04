// The command line in code page 932: UTF-8 arguments converted as typed characters are,
// others kept byte for byte, all in one block taken at start-up.
#include "app/command_line.h"

#include <cstdlib>
#include <cstring>

#include "text/cp932.h"
#include "text/utf8.h"

namespace {

// The converted vector and its texts, one allocation; given back when replaced.
void* storage = nullptr;

// The result of looking a text over: not UTF-8, UTF-8 that converts, or UTF-8 holding a
// character code page 932 lacks (the first one in *missing).
enum text_kind { TEXT_RAW, TEXT_UTF8, TEXT_MISSING };

text_kind examine(const char* arg, char32_t* missing) {
  utf8_decoder d;
  char32_t first_missing = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(arg); *p != 0; ++p) {
    char32_t c = 0;
    utf8_result r = utf8_step(&d, *p, &c);
    if (r == UTF8_INVALID || r == UTF8_AGAIN) return TEXT_RAW;
    if (r == UTF8_CHAR && first_missing == 0 && cp932_from_unicode(c) == 0) first_missing = c;
  }
  if (d.missing != 0) return TEXT_RAW;  // ends inside a character
  if (first_missing == 0) return TEXT_UTF8;
  *missing = first_missing;
  return TEXT_MISSING;
}

}  // namespace

bool command_line_convert_one(char* arg, char32_t* missing) {
  text_kind kind = examine(arg, missing);
  if (kind != TEXT_UTF8) return kind == TEXT_RAW;
  // Each character's code is no longer than its UTF-8 form, and is written only once the
  // form has been read whole: the writer never passes the reader.
  utf8_decoder d;
  char* out = arg;
  for (const char* p = arg; *p != 0; ++p) {
    char32_t c = 0;
    if (utf8_step(&d, static_cast<uint8_t>(*p), &c) != UTF8_CHAR) continue;
    uint16_t code = cp932_from_unicode(c);
    if (code >= 0x100) *out++ = static_cast<char>(code >> 8);
    *out++ = static_cast<char>(code);
  }
  *out = 0;
  return true;
}

int16_t command_line_convert(int argc, char** argv, char*** converted, command_line_fault* fault) {
  size_t text_size = 0;
  for (int i = 1; i < argc; ++i) text_size += std::strlen(argv[i]) + 1;
  size_t vector_size = (static_cast<size_t>(argc < 1 ? 1 : argc) + 1) * sizeof(char*);
  std::free(storage);
  storage = std::malloc(vector_size + text_size);
  if (storage == nullptr) {
    *fault = {0, 0};
    return -1;
  }
  char** vector = static_cast<char**>(storage);
  char* text = static_cast<char*>(storage) + vector_size;
  vector[0] = argc > 0 ? argv[0] : nullptr;
  for (int i = 1; i < argc; ++i) {
    size_t n = std::strlen(argv[i]) + 1;
    std::memcpy(text, argv[i], n);
    char32_t missing = 0;
    if (!command_line_convert_one(text, &missing)) {
      *fault = {i, missing};
      return -1;
    }
    vector[i] = text;
    text += n;
  }
  vector[argc < 1 ? 1 : argc] = nullptr;
  *converted = vector;
  return 0;
}
