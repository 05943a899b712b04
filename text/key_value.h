// Texts of "key = value" lines (WATTCP.CFG, varnel.conf): the one line reader their parsers
// share, the safe quoting their messages use, and the count of the messages written.
#pragma once
#include <cstddef>
#include <cstdint>

struct key_value_span {
  const uint8_t* p;
  size_t n;
};

// Bytes of a file name shown in a message, and of a key or a value; longer ones end in "...".
constexpr size_t KEY_VALUE_NAME_SHOWN = 200;
constexpr size_t KEY_VALUE_SHOWN = 48;
// Room for the safe form of `limit` bytes: 4 a byte at most, "..." and a NUL.
constexpr size_t key_value_shown_size(size_t limit) { return 4 * limit + 4; }
// Messages written about one file; the ones past them are only counted.
constexpr unsigned long KEY_VALUE_MESSAGES_SHOWN = 20;

// Receives one complete message (no line end).
using key_value_report = void (*)(void* context, const char* message);

// One reading of one text: the file as its messages name it, the line being read, and
// where the messages go.
struct key_value_text {
  char file[key_value_shown_size(KEY_VALUE_NAME_SHOWN)];
  unsigned long line;  // 1 for the first
  key_value_report report;
  void* context;
};

// Takes one "key = value" line: key and value with their blanks trimmed, the key not empty.
using key_value_handler = void (*)(void* parser, const key_value_text* text, key_value_span key, key_value_span value);

// Splits bytes[0..count) into lines (LF or CRLF ends; a last line without one; a byte order
// mark at the start skipped), cuts each at its first "#" or ";", trims blanks, skips empty
// lines, reports a line without "=" or without a key before it, and hands every other line,
// split at its first "=", to `handler`. Pure: any bytes, any length. `file_name` is the
// file as the user gave it; `report` may be null.
void key_value_read(const char* file_name, const uint8_t* bytes, size_t count, key_value_handler handler, void* parser,
                    key_value_report report, void* context);

// Reports "<file>:<line>: <key>: "<value>" <what>" for a value the parser rejects.
void key_value_reject(const key_value_text* text, key_value_span key, key_value_span value, const char* what);
// Reports "<file>:<line>: <key>: <what>" for a key the parser rejects.
void key_value_reject_key(const key_value_text* text, key_value_span key, const char* what);

// A number from 0 to `max` in decimal digits only (leading zeros allowed) into *out; false
// for anything else, *out unchanged.
bool key_value_number(key_value_span s, int32_t max, int32_t* out);

// True when `s` equals `name` ignoring the case of ASCII letters.
bool key_value_is(key_value_span s, const char* name);
// The span of a NUL-terminated text.
key_value_span key_value_of(const char* text);

// Writes the safe form of `s` into `out` (size at least key_value_shown_size(limit)):
// printable ASCII as it is, a quote, a backslash and every other byte as \xNN; at most
// `limit` bytes of `s`, then "...".
void key_value_show(key_value_span s, size_t limit, char* out, size_t out_size);

// The messages about one file on standard error: the first KEY_VALUE_MESSAGES_SHOWN
// written, the rest counted. key_value_to_stderr is a key_value_report over a tally.
struct key_value_tally {
  unsigned long count = 0;
};
void key_value_to_stderr(void* tally, const char* message);
// After the file: "<file>: N more malformed line(s) not shown" when some were held back.
void key_value_tally_end(const key_value_tally* tally, const char* file_name);
