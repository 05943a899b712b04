// Reading a file of "key = value" lines once, at start: a regular file only, a bounded part of
// it, and one message on standard error when it cannot be used.
#pragma once
#include <cstddef>
#include <cstdint>

enum key_value_file_result : uint8_t {
  KEY_VALUE_FILE_READ,      // the bytes are in *out
  KEY_VALUE_FILE_MISSING,   // no file there (nothing printed unless the user named it)
  KEY_VALUE_FILE_UNUSABLE,  // something else there, or unreadable: reported, use the defaults
};

// What is said when there is no file at the path.
enum key_value_absence : uint8_t {
  KEY_VALUE_ABSENCE_QUIET,        // nothing: the file is optional
  KEY_VALUE_ABSENCE_UNLESS_LINK,  // nothing, but a symbolic link there that leads nowhere is named
  KEY_VALUE_ABSENCE_SAID,         // named too: the user named this very file
};

// The bytes read; free them with key_value_file_free.
struct key_value_file {
  uint8_t* bytes = nullptr;
  size_t count = 0;
};

// Reads the file at `path`: refused unless it is a regular file, before it is opened and
// again after (opened without blocking, so that a FIFO put there meanwhile cannot hold the
// start); of a file longer than `limit` bytes only the whole lines within the first `limit`
// are kept (a line end may lie just past them), and that is said unless only the last
// line's end was past them. Every message names the file and says what is used instead;
// `absence` says whether no file there is reported.
key_value_file_result key_value_file_read(const char* path, size_t limit, key_value_absence absence,
                                          key_value_file* out);
void key_value_file_free(key_value_file* file);

// Of the first `count` bytes of a file: how many of them a `limit` keeps. All of them when
// they fit; else the whole lines within the limit, a line whose text fits and whose line end
// (LF or CRLF) begins just past the limit included. *cut: something more is left out (what
// key_value_file_read says). Pure: any bytes, any count.
size_t key_value_file_keep(const uint8_t* bytes, size_t count, size_t limit, bool* cut);
