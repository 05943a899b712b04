// DOS services of the emulated PC: break handling, the way out, console input, the far heap.
#include "pc/dos.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/terminal.h"

namespace {

struct dos_state {
  void (*break_handler)(break_kind) = nullptr;
  int far_failures = 0;  // allocations still to refuse (test hook)
};
dos_state dos;

}  // namespace

void dos_set_break_handler(void (*handler)(break_kind kind)) {
  dos.break_handler = handler;
  break_catch_signals();
}

void dos_check_break() {
  break_kind kind = break_pending();
  if (kind == BREAK_NONE) return;
  if (dos.break_handler) dos.break_handler(kind);
  dos_exit(0, kind == BREAK_HANGUP ? nullptr : "Terminating program\n");
}

void dos_exit(int status, const char* tty_message) {
  break_restore_terminal();
  if (tty_message) bios_teletype(tty_message);
  std::exit(status);
}

bool dos_input_status() {
  term_notice_signals();  // a stop, continue or resize that came while the loop was busy
  bool waiting = keyboard_poll();
  dos_check_break();
  return waiting;
}

uint8_t dos_direct_input() { return static_cast<uint8_t>(bios_key_read() & 0xFF); }

void dos_init_streams() {
  // Progress texts without a line end ("waiting...\r") must show at once on a terminal.
  if (isatty(STDOUT_FILENO))
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  else
    std::setvbuf(stdout, nullptr, _IOFBF, 512);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void* dos_far_alloc(size_t bytes) {
  if (dos.far_failures > 0) {
    --dos.far_failures;
    return nullptr;
  }
  return std::malloc(bytes);
}

void dos_far_free(void* block) { std::free(block); }

void dos_far_fail_next(int count) { dos.far_failures = count; }
