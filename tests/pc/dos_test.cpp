// The DOS layer's break path and far heap: a break noticed in ordinary context runs the
// handler, then ends the process with status 0, with or without the message.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "pc/dos.h"

namespace {

struct child_result {
  int status = -1;       // exit status, or -1 when the child did not exit normally
  std::string stderr_text;
};

// Runs `body` in a child without a controlling terminal, so bios_teletype falls back to
// standard error, which is captured through a pipe.
template <typename F>
child_result run_child(F body) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    body();
    _exit(99);  // the body was expected to end the process
  }
  close(pipe_fds[1]);
  child_result r;
  char buf[256];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) r.stderr_text.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

void remember_kind(break_kind kind) {
  std::fprintf(stderr, "handler %d\n", static_cast<int>(kind));
}

void note_restore() {
  std::fprintf(stderr, "restored\n");
}

}  // namespace

TEST(DosBreak, SignalsOnlyRaiseAFlagUntilTheCheck) {
  // The handler (the stack's reset) runs first, then the terminal is given back, then the
  // message, then exit status 0. A hangup writes no message: the terminal is gone. Every
  // other signal that would end the process without a core ends it as SIGTERM does.
  const char* as_term = "handler 2\nrestored\nTerminating program\n";
  struct { int sig; const char* expected; } cases[] = {
      {SIGINT, "handler 1\nrestored\nTerminating program\n"},
      {SIGTERM, as_term},
      {SIGHUP, "handler 3\nrestored\n"},
      {SIGALRM, as_term}, {SIGUSR1, as_term}, {SIGUSR2, as_term}, {SIGPROF, as_term},
      {SIGVTALRM, as_term}, {SIGIO, as_term}, {SIGPWR, as_term}, {SIGSTKFLT, as_term},
      {SIGRTMIN, as_term}, {SIGRTMIN + 5, as_term}, {SIGRTMAX, as_term},
  };
  for (auto& c : cases) {
    child_result r = run_child([&] {
      dos_set_break_handler(remember_kind);
      break_set_terminal_restore(note_restore);
      raise(c.sig);
      if (break_pending() == BREAK_NONE) _exit(98);
      dos_check_break();
    });
    EXPECT_EQ(r.stderr_text, c.expected) << "signal " << c.sig;
    EXPECT_EQ(r.status, 0) << "signal " << c.sig;
  }
}

// Every signal is accounted for: a break, one the terminal catches because it would end the
// process with a core, one whose default does not end the process, or one no handler gets.
TEST(DosBreak, EverySignalThatEndsTheProcessQuietlyIsABreak) {
  sigset_t breaks;
  break_signals(&breaks);
  const int with_core[] = {SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGXCPU, SIGSYS};
  const int harmless[] = {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU};
  const int never_caught[] = {SIGKILL, SIGSTOP, SIGPIPE /* ignored */, SIGXFSZ /* ignored */};
  auto listed = [](const int* list, size_t n, int sig) {
    for (size_t i = 0; i < n; ++i)
      if (list[i] == sig) return true;
    return false;
  };
  for (int sig = 1; sig < NSIG; ++sig) {
    const bool is_break = sigismember(&breaks, sig) == 1;
    const bool other = listed(with_core, std::size(with_core), sig) || listed(harmless, std::size(harmless), sig) ||
                       listed(never_caught, std::size(never_caught), sig);
    if (sig > SIGSYS && sig < SIGRTMIN) continue;  // the C library's own real-time signals
    EXPECT_NE(is_break, other) << "signal " << sig << " (" << strsignal(sig) << ")";
  }
}

TEST(DosBreak, NoCheckNoExit) {
  child_result r = run_child([] {
    dos_set_break_handler(remember_kind);
    dos_check_break();  // nothing pending: returns
    std::fprintf(stderr, "still here\n");
    _exit(7);
  });
  EXPECT_EQ(r.stderr_text, "still here\n");
  EXPECT_EQ(r.status, 7);
}

TEST(DosBreak, SigpipeIsIgnored) {
  child_result r = run_child([] {
    dos_set_break_handler(remember_kind);
    int fds[2];
    if (pipe(fds) != 0) _exit(97);
    close(fds[0]);
    ssize_t w = write(fds[1], "x", 1);  // would kill the process without the ignore
    _exit(w < 0 ? 5 : 6);
  });
  EXPECT_EQ(r.status, 5);
}

TEST(DosFarHeap, RefusesOnlyTheRequestedAllocations) {
  dos_far_fail_next(1);
  EXPECT_EQ(dos_far_alloc(100), nullptr);
  void* p = dos_far_alloc(100);
  EXPECT_NE(p, nullptr);
  dos_far_free(p);
}
