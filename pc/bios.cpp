// BIOS services of the emulated PC beside the video services (those are pc/display's): the
// teletype, and the keyboard services over the key queue.
#include "pc/bios.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "pc/keyboard.h"

namespace {

void write_all(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void bios_teletype(const char* text) {
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    write_all(STDERR_FILENO, text, std::strlen(text));
    return;
  }
  write_all(fd, text, std::strlen(text));
  close(fd);
}

bool bios_key_peek(pc_key* key) { return keyboard_peek(key); }

pc_key bios_key_read() { return keyboard_take(); }
