// DOS services of the emulated PC: break handling, the way out, console input, the far heap.
#include "pc/dos.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "pc/bios.h"
#include "pc/keyboard.h"

namespace {

struct dos_state {
  void (*break_handler)(dos_break_kind) = nullptr;
  void (*terminal_restore)() = nullptr;
  int far_failures = 0;  // allocations still to refuse (test hook)
};
dos_state dos;

// The break signals with a fixed number; the real-time ones are added at run time.
constexpr int BREAK_SIGNALS[] = {
    SIGINT, SIGHUP, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Written by the signal handlers only; read in ordinary context.
volatile sig_atomic_t pending_break = DOS_BREAK_NONE;

void on_signal(int sig) {
  dos_break_kind kind = sig == SIGINT ? DOS_BREAK_CTRL_C : sig == SIGHUP ? DOS_BREAK_HANGUP : DOS_BREAK_TERM;
  // A hangup outranks the others: the terminal is gone, so nothing may be written to it.
  if (pending_break == DOS_BREAK_NONE || kind == DOS_BREAK_HANGUP) pending_break = kind;
}

void catch_signal(int sig) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait in poll(2) must wake and look at the flag
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void dos_break_signals(sigset_t* set) {
  sigemptyset(set);
  for (int sig : BREAK_SIGNALS) sigaddset(set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(set, sig);
}

void dos_set_break_handler(void (*handler)(dos_break_kind kind)) {
  dos.break_handler = handler;
  sigset_t breaks;
  dos_break_signals(&breaks);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&breaks, sig) == 1) catch_signal(sig);
  signal(SIGPIPE, SIG_IGN);
}

void dos_raise_break(dos_break_kind kind) {
  if (pending_break == DOS_BREAK_NONE) pending_break = kind;
}

bool dos_break_pending() { return pending_break != DOS_BREAK_NONE; }

void dos_check_break() {
  dos_break_kind kind = static_cast<dos_break_kind>(pending_break);
  if (kind == DOS_BREAK_NONE) return;
  if (dos.break_handler) dos.break_handler(kind);
  dos_exit(0, kind == DOS_BREAK_HANGUP ? nullptr : "Terminating program\n");
}

void dos_set_terminal_restore(void (*restore)()) { dos.terminal_restore = restore; }

void dos_exit(int status, const char* tty_message) {
  if (dos.terminal_restore) dos.terminal_restore();
  if (tty_message) bios_teletype(tty_message);
  std::exit(status);
}

bool dos_input_status() {
  bool waiting = keyboard_poll();
  dos_check_break();
  return waiting;
}

uint8_t dos_direct_input() { return static_cast<uint8_t>(keyboard_take() & 0xFF); }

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
