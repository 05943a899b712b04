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

// The earlier of two timeouts (the same unit), -1 meaning none.
int64_t wait_earliest(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

// A timeout in microseconds (-1: none) as ppoll takes it.
const timespec* wait_limit(int64_t us, timespec* limit) {
  if (us < 0) return nullptr;
  *limit = timespec{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  return limit;
}

}  // namespace

int wait_events(pollfd* fds, int count, int timeout_ms, wait_kind kind) {
  if (count < 0 || count > WAIT_FDS_MAX) return -1;
  if (kind == WAIT_IDLE && keyboard_poll()) return 0;  // a key to take first
  int frame_due = display_flush_before_wait();  // about to sleep: the frame goes out (us)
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
    const int64_t keys_ms = wait_earliest(timeout_ms, keyboard_timeout_ms());
    timespec limit;
    // A frame held back by its pacing waits only while more is ready to be read: when
    // nothing is, the socket has run dry and the frame goes out before the sleep.
    if (frame_due > 0) {
      ready = ppoll(all, static_cast<nfds_t>(n), wait_limit(0, &limit), &before);
      if (ready == 0) {
        display_flush();
        frame_due = -1;
      }
    }
    if (frame_due < 0 || ready == 0) {
      const int64_t left = wait_earliest(keys_ms < 0 ? -1 : keys_ms * 1000, frame_due);
      ready = ppoll(all, static_cast<nfds_t>(n), wait_limit(left, &limit), &before);
    }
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
