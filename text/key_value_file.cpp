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

// Opens `path`: its descriptor, or -1 with *result saying why not (reported unless missing
// and not named).
int open_file(const char* path, const char* shown, bool named, key_value_file_result* result) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    *result = KEY_VALUE_FILE_UNUSABLE;
    if ((error == ENOENT || error == ENOTDIR) && !named) {
      *result = KEY_VALUE_FILE_MISSING;
      return -1;
    }
    std::fprintf(stderr, "%s: cannot be read (%s); using the defaults\n", shown, std::strerror(error));
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool directory = S_ISDIR(st.st_mode);
    close(fd);
    std::fprintf(stderr, "%s: %s; using the defaults\n", shown,
                 directory ? "is a directory, not a file" : "is not a regular file");
    *result = KEY_VALUE_FILE_UNUSABLE;
    return -1;
  }
  return fd;
}

// Reads the first `size` bytes of the file into a new block; false on failure (reported).
bool read_bytes(int fd, const char* shown, size_t size, key_value_file* out) {
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size + 1));
  if (bytes == nullptr) {
    std::fprintf(stderr, "%s: no memory to read it; using the defaults\n", shown);
    return false;
  }
  size_t n = 0;
  while (n < size) {
    ssize_t r = read(fd, bytes + n, size - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      std::fprintf(stderr, "%s: cannot be read (%s); using the defaults\n", shown, std::strerror(errno));
      std::free(bytes);
      return false;
    }
    if (r == 0) break;  // the file shrank meanwhile
    n += static_cast<size_t>(r);
  }
  out->bytes = bytes;
  out->count = n;
  return true;
}

}  // namespace

key_value_file_result key_value_file_read(const char* path, size_t limit, bool named, key_value_file* out) {
  *out = key_value_file{};
  char shown[key_value_shown_size(KEY_VALUE_NAME_SHOWN)];
  key_value_show(key_value_of(path), KEY_VALUE_NAME_SHOWN, shown, sizeof shown);
  key_value_file_result result = KEY_VALUE_FILE_READ;
  int fd = open_file(path, shown, named, &result);
  if (fd < 0) return result;
  struct stat st {};
  size_t size = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  bool cut = size > limit;
  if (cut) {
    std::fprintf(stderr, "%s: longer than %zu bytes; the rest is ignored\n", shown, limit);
    size = limit;
  }
  bool read = read_bytes(fd, shown, size, out);
  close(fd);
  if (!read) return KEY_VALUE_FILE_UNUSABLE;
  // A line the limit cuts is not read: its start could be a different, valid value.
  if (cut) {
    while (out->count > 0 && out->bytes[out->count - 1] != '\n') --out->count;
  }
  return KEY_VALUE_FILE_READ;
}

void key_value_file_free(key_value_file* file) {
  std::free(file->bytes);
  *file = key_value_file{};
}
