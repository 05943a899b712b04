// The stack's one way of waiting: poll(2) with a bound, with breaks looked at before each
// wait and noticed during it (the break signals are let through only inside ppoll).
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

#include "net/stack.h"
#include "pc/dos.h"

int64_t net_now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int net_remaining_ms(int64_t deadline_ms) {
  if (deadline_ms == 0) return -1;
  int64_t left = deadline_ms - net_now_ms();
  if (left < 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

int net_wait_fds(pollfd* fds, int count, int timeout_ms) {
  sigset_t breaks, before;
  sigemptyset(&breaks);
  sigaddset(&breaks, SIGINT);
  sigaddset(&breaks, SIGTERM);
  sigaddset(&breaks, SIGHUP);
  int64_t deadline = timeout_ms < 0 ? 0 : net_now_ms() + timeout_ms;
  for (;;) {
    pthread_sigmask(SIG_BLOCK, &breaks, &before);
    if (dos_break_pending()) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      dos_check_break();
    }
    int left = timeout_ms < 0 ? -1 : net_remaining_ms(deadline);
    timespec limit{left / 1000, static_cast<long>(left % 1000) * 1000000};
    int r = ppoll(fds, static_cast<nfds_t>(count), left < 0 ? nullptr : &limit, &before);
    int saved = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (r >= 0) return r;
    if (saved != EINTR) return -1;
    // Interrupted: a break is looked at on the next round; any other signal just resumes.
  }
}
