// Fuzz target for the settings file's parser: any bytes as the text of varnel.conf.
//
// Every message must be one bounded line of printable ASCII naming the file and a line of
// the text, at most one a line; every key's value must stay among the values it takes, and
// a key the text did not set keep its default; the line a key took its value from gives no
// message; reading the text again over the result changes nothing; and the values, written
// out as the file spells them, read back as themselves without a message.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/keys.h"
#include "settings/parse.h"

namespace {

constexpr size_t MESSAGE_MAX = 2048;  // longer than any message the parser builds
constexpr char NAME[] = "varnel.conf";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "settings_fuzz: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

struct reports {
  unsigned long lines;      // lines in the text
  unsigned long last_line;  // the line of the last message, 0 before any
  unsigned long count;
};

void on_report(void* context, const char* message) {
  reports* r = static_cast<reports*>(context);
  size_t length = strnlen(message, MESSAGE_MAX);
  check(length < MESSAGE_MAX, "a message not NUL-terminated within its bound");
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(message[i]);
    check(c >= 0x20 && c < 0x7F, "a message with a byte that is not printable ASCII");
  }
  size_t n = std::strlen(NAME);
  check(std::strncmp(message, NAME, n) == 0 && message[n] == ':', "a message that does not start with the file");
  const char* p = message + n + 1;
  check(std::isdigit(static_cast<unsigned char>(*p)) != 0, "a message without a line number");
  char* after = nullptr;
  unsigned long line = std::strtoul(p, &after, 10);
  check(after[0] == ':' && after[1] == ' ', "a line number not followed by \": \"");
  check(line >= 1 && line <= r->lines, "a message naming a line the text does not have");
  check(line > r->last_line, "two messages for one line, or out of order");
  r->last_line = line;
  ++r->count;
}

// The lines that got a message, for the origins' check: bit i for line i + 1 (first 4096).
struct message_lines {
  uint8_t bits[512];
};

void check_values(const settings_values& values, const settings_origin& origin, unsigned long lines) {
  for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
    const settings_key& key = SETTINGS_KEYS[i];
    int16_t v = key.get(values);
    check(v >= key.min && v <= key.max, "a value its key does not take");
    check(origin.line[i] <= lines, "an origin past the text's lines");
    if (origin.line[i] == 0) check(v == settings_key_default(key), "a key the text did not set lost its default");
  }
}

// Key by key (a bytewise compare would see the padding between the fields).
bool same(const settings_values& a, const settings_values& b) {
  for (const settings_key& key : SETTINGS_KEYS)
    if (key.get(a) != key.get(b)) return false;
  return true;
}

void collect_line(void* context, const char* message) {
  message_lines* m = static_cast<message_lines*>(context);
  unsigned long line = std::strtoul(message + std::strlen(NAME) + 1, nullptr, 10);
  if (line >= 1 && line <= sizeof m->bits * 8) m->bits[(line - 1) / 8] |= static_cast<uint8_t>(1u << ((line - 1) % 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text in a block of its own exact size, so that any read past it is caught.
  uint8_t* text = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(text, data, size);
  reports r{1, 0, 0};
  for (size_t i = 0; i < size; ++i) r.lines += text[i] == '\n';

  settings_values values;
  settings_origin origin;
  settings_parse(&values, &origin, NAME, text, size, on_report, &r);
  check_values(values, origin, r.lines);

  message_lines m{};
  settings_values again = values;
  settings_origin again_origin = origin;
  settings_parse(&again, &again_origin, NAME, text, size, collect_line, &m);
  check(same(again, values), "reading a text twice changed the values again");
  check(std::memcmp(&again_origin, &origin, sizeof origin) == 0, "reading a text twice changed the origins");
  for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
    unsigned long line = origin.line[i];
    if (line >= 1 && line <= sizeof m.bits * 8)
      check((m.bits[(line - 1) / 8] & (1u << ((line - 1) % 8))) == 0, "a line that set a key also got a message");
  }

  // The values written out as the file spells them read back as themselves.
  char written[SETTINGS_KEY_COUNT * 40];
  size_t used = 0;
  for (const settings_key& key : SETTINGS_KEYS) {
    char value[16];
    settings_key_text(key, key.get(values), value, sizeof value);
    used += static_cast<size_t>(std::snprintf(written + used, sizeof written - used, "%s = %s\n", key.name, value));
  }
  settings_values back;
  settings_origin back_origin;
  reports quiet{SETTINGS_KEY_COUNT + 1, 0, 0};
  settings_parse(&back, &back_origin, NAME, reinterpret_cast<const uint8_t*>(written), used, on_report, &quiet);
  check(quiet.count == 0, "a value written out is not read back without a message");
  check(same(back, values), "a value written out reads back as another");

  std::free(text);
  return 0;
}
