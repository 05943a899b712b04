// The stack's waits: poll(2) with a bound, with breaks looked at before each wait and noticed
// during it (the break signals are let through only inside ppoll) and, while the console is
// open, Ctrl-C typed on it; and the chat loop's idle wait on the connection and the keyboard.
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

#include "net/net.h"
#include "net/stack.h"
#include "pc/break.h"
#include "pc/display.h"
#include "pc/dos.h"
#include "pc/keyboard.h"

int net_remaining_ms(int64_t deadline_ms) {
  if (deadline_ms == 0) return -1;
  int64_t left = deadline_ms - clock_ms();
  if (left < 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

namespace {

constexpr int WAIT_FDS_MAX = 16;  // the caller's descriptors that can share a wait with the console
constexpr int IDLE_BOUND_MS = 1000;  // the chat loop's idle wait returns at least this often

// The console had input during a wait: the keys go to the queue, and a typed Ctrl-C (or a
// terminal that has gone away) ends the program here, as the break would at the console.
void net_console_input(short revents) {
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) break_raise(BREAK_HANGUP);
  keyboard_read_console();
  dos_input_status();
}

}  // namespace

int net_wait_fds(pollfd* fds, int count, int timeout_ms) {
  sigset_t breaks, before;
  break_signals(&breaks);
  int64_t deadline = timeout_ms < 0 ? 0 : clock_ms() + timeout_ms;
  pollfd all[WAIT_FDS_MAX + 1];
  for (;;) {
    pthread_sigmask(SIG_BLOCK, &breaks, &before);
    if (break_pending() != BREAK_NONE) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      dos_check_break();
    }
    // The console is waited on too while the console is open, so that Ctrl-C typed in its
    // raw mode is noticed in the stack's waits as well as at the keyboard's status check.
    const int console = count <= WAIT_FDS_MAX ? keyboard_console_fd() : -1;
    pollfd* set = fds;
    int n = count;
    if (console >= 0) {
      for (int i = 0; i < count; ++i) all[i] = fds[i];
      all[n++] = pollfd{console, POLLIN, 0};
      set = all;
    }
    int left = timeout_ms < 0 ? -1 : net_remaining_ms(deadline);
    timespec limit{left / 1000, static_cast<long>(left % 1000) * 1000000};
    display_flush();  // about to wait: the frame goes to the terminal now
    int r = ppoll(set, static_cast<nfds_t>(n), left < 0 ? nullptr : &limit, &before);
    int saved = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (set == all) {
      for (int i = 0; i < count; ++i) fds[i].revents = all[i].revents;
      if (r > 0 && all[count].revents != 0) {
        net_console_input(all[count].revents);
        if (--r == 0) continue;  // only the console was ready: go on waiting
      }
    }
    if (r >= 0) return r;
    if (saved != EINTR) return -1;
    // Interrupted: a break is looked at on the next round; any other signal just resumes.
  }
}

void net_idle(net_socket* s) {
  // Bytes already received are the next pass's to read: no wait for more.
  if (s->received_to > s->received_from) return;
  keyboard_idle_wait(s->fd, IDLE_BOUND_MS);
  s->drained_ms = 0;  // the wait ended, perhaps for the socket: its next read looks again
}
