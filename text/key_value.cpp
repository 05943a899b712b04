// The line reader of "key = value" texts and the messages about them: lines split, comments
// and blanks dropped, the pair handed on; keys and values quoted safely; messages counted.
#include "text/key_value.h"

#include <cstdio>
#include <cstring>

#include "text/ascii.h"
#include "text/escape.h"

namespace {

// Room of a message: the file's, the key's and the value's safe forms and the parser's words.
constexpr size_t MESSAGE_SIZE = 2048;

// A carriage return counts as a blank because key_value_read splits at LF alone: trimming is what
// takes the CR off a CRLF line.
bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

key_value_span trim(key_value_span s) {
  while (s.n > 0 && is_blank(s.p[0])) ++s.p, --s.n;
  while (s.n > 0 && is_blank(s.p[s.n - 1])) --s.n;
  return s;
}

void report_line(const key_value_text* text, const char* what) {
  if (!text->report) return;
  char message[MESSAGE_SIZE];
  std::snprintf(message, sizeof message, "%s:%lu: %s", text->file, text->line, what);
  text->report(text->context, message);
}

void read_line(key_value_text* text, key_value_span line, key_value_handler handler, void* parser) {
  // The cut comes before the search for "=" and quotes have no special meaning, so neither mark
  // can be part of a value: `a = "b;c"` hands on `"b`.
  const uint8_t* comment = nullptr;
  for (size_t i = 0; i < line.n && comment == nullptr; ++i)
    if (line.p[i] == '#' || line.p[i] == ';') comment = line.p + i;
  if (comment != nullptr) line.n = static_cast<size_t>(comment - line.p);
  line = trim(line);
  if (line.n == 0) return;
  // Only the first "=" splits, so `a=b=c` gives the key `a` and the value `b=c`.
  const uint8_t* equals = static_cast<const uint8_t*>(std::memchr(line.p, '=', line.n));
  if (equals == nullptr) {
    char shown[key_value_shown_size(KEY_VALUE_SHOWN)], what[key_value_shown_size(KEY_VALUE_SHOWN) + 64];
    key_value_show(line, KEY_VALUE_SHOWN, shown, sizeof shown);
    std::snprintf(what, sizeof what, "\"%s\": not a KEY = VALUE line; ignored", shown);
    report_line(text, what);
    return;
  }
  key_value_span key = trim(key_value_span{line.p, static_cast<size_t>(equals - line.p)});
  // For `k = v`, 5 bytes with "=" at index 2, this takes 5 - 2 - 1 = 2 bytes, trimmed to `v`. With
  // nothing after "=" the value is empty and still goes to the handler, which has to decide about
  // it.
  key_value_span value = trim(key_value_span{equals + 1, static_cast<size_t>(line.p + line.n - equals - 1)});
  if (key.n == 0) {
    report_line(text, "no key before \"=\"; ignored");
    return;
  }
  handler(parser, text, key, value);
}

}  // namespace

// The handler runs during the call, once for each accepted line. Its spans point into `bytes` and
// its `text` is a local here, so a handler must copy whatever it wants to keep past the call that
// lent it.
void key_value_read(const char* file_name, const uint8_t* bytes, size_t count, key_value_handler handler, void* parser,
                    key_value_report report, void* context) {
  key_value_text text{};
  text.report = report;
  text.context = context;
  key_value_show(key_value_of(file_name), KEY_VALUE_NAME_SHOWN, text.file, sizeof text.file);
  // The mark's bytes are not blanks, so left in place they would become part of the first key.
  if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    count -= 3;
  }
  size_t start = 0;
  text.line = 1;
  while (start < count) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(bytes + start, '\n', count - start));
    size_t length = end ? static_cast<size_t>(end - (bytes + start)) : count - start;
    read_line(&text, key_value_span{bytes + start, length}, handler, parser);
    // Steps over the LF as well. After a final LF start equals count, and after a last line
    // without one it is count + 1; both end the loop without an extra empty line.
    start += length + 1;
    // Skipped and reported lines count too, so the number in a message is the line's place in the
    // file.
    ++text.line;
  }
}

// Meant to be called from the handler with the text it was given, while text->line is still the
// line of this pair. The three quoted parts take at most 803 + 195 + 195 bytes, which leaves over
// 800 for the rest; snprintf cuts a longer `what`.
void key_value_reject(const key_value_text* text, key_value_span key, key_value_span value, const char* what) {
  if (!text->report) return;
  char k[key_value_shown_size(KEY_VALUE_SHOWN)], v[key_value_shown_size(KEY_VALUE_SHOWN)], message[MESSAGE_SIZE];
  key_value_show(key, KEY_VALUE_SHOWN, k, sizeof k);
  key_value_show(value, KEY_VALUE_SHOWN, v, sizeof v);
  std::snprintf(message, sizeof message, "%s:%lu: %s: \"%s\" %s", text->file, text->line, k, v, what);
  text->report(text->context, message);
}

void key_value_reject_key(const key_value_text* text, key_value_span key, const char* what) {
  if (!text->report) return;
  char k[key_value_shown_size(KEY_VALUE_SHOWN)], message[MESSAGE_SIZE];
  key_value_show(key, KEY_VALUE_SHOWN, k, sizeof k);
  std::snprintf(message, sizeof message, "%s:%lu: %s: %s", text->file, text->line, k, what);
  text->report(text->context, message);
}

bool key_value_number(key_value_span s, int32_t max, int32_t* out) {
  if (s.n == 0) return false;
  // 64 bits wide, so one more digit on a total within `max` cannot overflow before the test. With
  // max 255, "256" goes 2, 25, 256 and fails at the last digit.
  int64_t total = 0;
  for (size_t i = 0; i < s.n; ++i) {
    uint8_t c = s.p[i];
    if (c < '0' || c > '9') return false;
    total = total * 10 + (c - '0');
    if (total > max) return false;
  }
  *out = static_cast<int32_t>(total);
  return true;
}

bool key_value_is(key_value_span s, const char* name) {
  size_t n = std::strlen(name);
  // Comparing lengths first keeps the loop inside the span, which has no NUL to stop at.
  if (s.n != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (ascii_upper(s.p[i]) != ascii_upper(static_cast<uint8_t>(name[i]))) return false;
  return true;
}

key_value_span key_value_of(const char* text) {
  return key_value_span{reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

void key_value_show(key_value_span s, size_t limit, char* out, size_t out_size) {
  size_t o = 0;
  size_t n = s.n < limit ? s.n : limit;
  for (size_t i = 0; i < n && o + ESCAPE_BYTE_SIZE < out_size; ++i) {
    uint8_t c = s.p[i];
    // The quote and the backslash are escaped too, so text from the file cannot close the quotes
    // of a message or imitate an escape.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out[o++] = static_cast<char>(c);
    } else {
      o += escape_byte(c, out + o);
    }
  }
  // With a limit of 48 the worst case is 48 * 4 = 192 bytes, and 192 + 4 just fits the 196 of
  // key_value_shown_size.
  if (s.n > n && o + 4 <= out_size) {  // "..." and the NUL
    std::memcpy(out + o, "...", 3);
    o += 3;
  }
  out[o] = '\0';
}

void key_value_to_stderr(void* tally, const char* message) {
  key_value_tally* t = static_cast<key_value_tally*>(tally);
  // Counted before the test, so messages 1 to 20 are printed and the 21st only adds to the tally.
  if (++t->count <= KEY_VALUE_MESSAGES_SHOWN) std::fprintf(stderr, "%s\n", message);
}

void key_value_tally_end(const key_value_tally* tally, const char* file_name) {
  if (tally->count <= KEY_VALUE_MESSAGES_SHOWN) return;
  // The return above keeps this unsigned subtraction from wrapping; a count of 23 gives 3.
  unsigned long more = tally->count - KEY_VALUE_MESSAGES_SHOWN;
  char shown[key_value_shown_size(KEY_VALUE_NAME_SHOWN)];
  key_value_show(key_value_of(file_name), KEY_VALUE_NAME_SHOWN, shown, sizeof shown);
  std::fprintf(stderr, "%s: %lu more malformed line%s not shown\n", shown, more, more == 1 ? "" : "s");
}
