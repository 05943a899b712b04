// The one wait of the program: everything that sleeps comes here (the chat loop's idle step
// through net_idle, every wait of the stack through net_wait_fds).
#include "pc/wait.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

#include "pc/break.h"
#include "pc/display.h"
#include "pc/keyboard.h"
#include "pc/terminal.h"

namespace {

// The earlier of two timeouts in milliseconds, -1 meaning none.
int wait_earliest(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

int wait_events(pollfd* fds, int count, int timeout_ms, wait_kind kind) {
  if (count < 0 || count > WAIT_FDS_MAX) return -1;
  if (kind == WAIT_IDLE && keyboard_poll()) return 0;  // a key to take first
  const int frame_due = display_flush_before_wait();  // about to sleep: the frame goes out
  sigset_t held, before;
  break_signals(&held);
  term_add_job_signals(&held);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  int ready = 0, error = 0;
  short terminal_events = 0;
  bool watched = false;  // the terminal was among what the sleep watched
  if (break_pending() == BREAK_NONE && !term_signals_pending()) {
    pollfd all[WAIT_FDS_MAX + 1];
    for (int i = 0; i < count; ++i) all[i] = fds[i];
    const int terminal = term_input_fd();
    int n = count;
    if (terminal >= 0) all[n++] = pollfd{terminal, POLLIN, 0};
    const int left = wait_earliest(wait_earliest(timeout_ms, keyboard_timeout_ms()), frame_due);
    const timespec limit{left / 1000, static_cast<long>(left % 1000) * 1000000};
    ready = ppoll(all, static_cast<nfds_t>(n), left < 0 ? nullptr : &limit, &before);
    error = errno;
    for (int i = 0; i < count; ++i) fds[i].revents = all[i].revents;
    if (terminal >= 0) terminal_events = all[count].revents;
    watched = terminal >= 0 && ready >= 0;
    if (ready > 0 && terminal_events != 0) --ready;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // A terminal that has gone away stays readable for ever: without this every later wait
  // would return at once. It ends the run as a hangup does.
  if ((terminal_events & (POLLHUP | POLLERR | POLLNVAL)) != 0) break_raise(BREAK_HANGUP);
  keyboard_after_wait((terminal_events & POLLIN) != 0, kind == WAIT_STACK, watched);
  term_notice_signals();
  if (ready < 0) return error == EINTR ? 0 : -1;
  return ready;
}
