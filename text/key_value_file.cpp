// A configuration file read once: opened without blocking, a regular file only, at most a
// limit of it, each problem named once on standard error.
#include "text/key_value_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/key_value.h"

namespace {

// A symbolic link is at `path` (whether or not it leads anywhere).
bool is_link(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// Reports why the file cannot be read; *result says whether it counts as missing (then
// reported as `absence` says).
void refuse_unreadable(const char* path, const char* shown, int error, key_value_absence absence,
                       key_value_file_result* result) {
  *result = KEY_VALUE_FILE_UNUSABLE;
  bool missing = error == ENOENT || error == ENOTDIR;
  bool quiet = absence == KEY_VALUE_ABSENCE_QUIET || (absence == KEY_VALUE_ABSENCE_UNLESS_LINK && !is_link(path));
  if (missing && quiet) {
    *result = KEY_VALUE_FILE_MISSING;
    return;
  }
  std::fprintf(stderr, "%s: cannot be read (%s); using the defaults\n", shown, std::strerror(error));
}

// Reports what is at the path instead of a regular file (a directory, a device, a FIFO, a
// socket).
void refuse_not_regular(const char* shown, mode_t mode, key_value_file_result* result) {
  *result = KEY_VALUE_FILE_UNUSABLE;
  std::fprintf(stderr, "%s: %s; using the defaults\n", shown,
               S_ISDIR(mode) ? "is a directory, not a file" : "is not a regular file");
}

// Opens `path`: its descriptor and *size, or -1 with *result saying why not. What is not a regular
// file is refused before it is opened (opening a device or a FIFO can act on it, and a
// socket cannot be opened at all), and again after, should it have been replaced meanwhile.
int open_file(const char* path, const char* shown, key_value_absence absence, key_value_file_result* result,
              size_t* size) {
  struct stat st {};
  if (stat(path, &st) != 0) {
    refuse_unreadable(path, shown, errno, absence, result);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    refuse_not_regular(shown, st.st_mode, result);
    return -1;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    refuse_unreadable(path, shown, errno, absence, result);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    refuse_not_regular(shown, st.st_mode, result);
    return -1;
  }
  *size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  return fd;
}

// Bytes read past the limit: enough to see a CRLF that ends the last line within it, and
// whether anything follows that line end.
constexpr size_t PAST_LIMIT = 3;

// A bigger block for the bytes read so far, at most `most` bytes; false when there is no
// memory (the old block then still holds them).
bool grow(uint8_t** bytes, size_t* capacity, size_t most) {
  size_t wanted = *capacity > most / 2 ? most : *capacity * 2;
  uint8_t* bigger = static_cast<uint8_t*>(std::realloc(*bytes, wanted));
  if (bigger == nullptr) return false;
  *bytes = bigger;
  *capacity = wanted;
  return true;
}

// Reads up to `most` bytes of the file, to its end, into a new block sized by `expected`
// (the size fstat gave) and grown when the file holds more: read to the end rather than to
// that size, which a file that grows meanwhile, or a system file of size 0, does not keep.
// False on failure (reported).
bool read_bytes(int fd, const char* shown, size_t expected, size_t most, key_value_file* out) {
  size_t capacity = expected < most - PAST_LIMIT ? expected + PAST_LIMIT : most;
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(capacity));
  bool ok = bytes != nullptr;
  size_t n = 0;
  while (ok) {
    if (n == capacity) {
      if (capacity == most) break;
      ok = grow(&bytes, &capacity, most);
      if (!ok) break;
    }
    ssize_t r = read(fd, bytes + n, capacity - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      std::fprintf(stderr, "%s: cannot be read (%s); using the defaults\n", shown, std::strerror(errno));
      std::free(bytes);
      return false;
    }
    if (r == 0) break;
    n += static_cast<size_t>(r);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: no memory to read it; using the defaults\n", shown);
    std::free(bytes);
    return false;
  }
  out->bytes = bytes;
  out->count = n;
  return true;
}

// The length of the line end (LF or CRLF) at bytes[at..count), 0 for none.
size_t line_end_at(const uint8_t* bytes, size_t count, size_t at) {
  if (at < count && bytes[at] == '\n') return 1;
  if (at + 1 < count && bytes[at] == '\r' && bytes[at + 1] == '\n') return 2;
  return 0;
}

}  // namespace

key_value_file_result key_value_file_read(const char* path, size_t limit, key_value_absence absence,
                                          key_value_file* out) {
  *out = key_value_file{};
  char shown[key_value_shown_size(KEY_VALUE_NAME_SHOWN)];
  key_value_show(key_value_of(path), KEY_VALUE_NAME_SHOWN, shown, sizeof shown);
  key_value_file_result result = KEY_VALUE_FILE_READ;
  size_t size = 0;
  int fd = open_file(path, shown, absence, &result, &size);
  if (fd < 0) return result;
  bool read = read_bytes(fd, shown, size, limit + PAST_LIMIT, out);
  close(fd);
  if (!read) return KEY_VALUE_FILE_UNUSABLE;
  bool cut = false;
  out->count = key_value_file_keep(out->bytes, out->count, limit, &cut);
  if (cut) std::fprintf(stderr, "%s: longer than %zu bytes; the rest is ignored\n", shown, limit);
  return KEY_VALUE_FILE_READ;
}

size_t key_value_file_keep(const uint8_t* bytes, size_t count, size_t limit, bool* cut) {
  *cut = false;
  if (count <= limit) return count;
  size_t end = line_end_at(bytes, count, limit);
  *cut = end == 0 || count > limit + end;
  if (end != 0) return limit;
  // A line the limit cuts is not read: its start could be a different, valid value.
  size_t kept = limit;
  while (kept > 0 && bytes[kept - 1] != '\n') --kept;
  return kept;
}

void key_value_file_free(key_value_file* file) {
  std::free(file->bytes);
  *file = key_value_file{};
}
