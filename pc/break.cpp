// The break flag, the signals that raise it, and the terminal's restore for the way out.
#include "pc/break.h"

namespace {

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

// Written by the signal handlers (and break_raise); read in ordinary context.
volatile sig_atomic_t pending_break = BREAK_NONE;
void (*terminal_restore)() = nullptr;

void on_signal(int sig) {
  break_raise(sig == SIGINT ? BREAK_CTRL_C : sig == SIGHUP ? BREAK_HANGUP : BREAK_TERM);
}

void catch_signal(int sig) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait in poll(2) must wake and look at the flag
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void break_signals(sigset_t* set) {
  sigemptyset(set);
  for (int sig : BREAK_SIGNALS) sigaddset(set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(set, sig);
}

void break_catch_signals() {
  sigset_t breaks;
  break_signals(&breaks);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&breaks, sig) == 1) catch_signal(sig);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);  // a write past the file-size limit fails (EFBIG) instead
}

void break_raise(break_kind kind) {
  if (pending_break == BREAK_NONE || kind == BREAK_HANGUP) pending_break = kind;
}

break_kind break_pending() { return static_cast<break_kind>(pending_break); }

void break_set_terminal_restore(void (*restore)()) { terminal_restore = restore; }

void break_restore_terminal() {
  if (terminal_restore) terminal_restore();
}
