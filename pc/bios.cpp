// The BIOS teletype: a text straight to the terminal. (The video services are pc/display's,
// the keyboard services pc/keyboard's: each is implemented where its data lives.)
#include "pc/bios.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>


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

