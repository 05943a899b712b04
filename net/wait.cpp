// The stack's waits over the program's one wait (pc/wait): bounded, with a break ending the
// program before and after each sleep; and the chat loop's idle wait on the connection.
#include "net/net.h"
#include "net/stack.h"
#include "pc/dos.h"
#include "pc/wait.h"

int net_remaining_ms(int64_t deadline_ms) {
  if (deadline_ms == 0) return -1;
  int64_t left = deadline_ms - clock_ms();
  if (left < 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

int net_wait_fds(pollfd* fds, int count, int timeout_ms) {
  const int64_t deadline = timeout_ms < 0 ? 0 : clock_ms() + timeout_ms;
  for (;;) {
    dos_check_break();
    const int r = wait_events(fds, count, timeout_ms < 0 ? -1 : net_remaining_ms(deadline), WAIT_STACK);
    dos_check_break();
    if (r != 0) return r;
    // Woken for the terminal, a signal or the keyboard: go on waiting until the bound.
    if (timeout_ms >= 0 && net_remaining_ms(deadline) == 0) return 0;
  }
}

void net_idle(net_socket* s) { net_idle_for(s, -1); }

void net_idle_for(net_socket* s, int timeout_ms) {
  // Bytes already received are the next pass's to read: no wait for more.
  if (s->received_to > s->received_from) return;
  pollfd p{s->fd, POLLIN, 0};  // no connection (fd -1): only the terminal is waited on
  wait_events(&p, 1, timeout_ms, WAIT_IDLE);
  s->drained_ms = 0;  // the wait ended, perhaps for the socket: its next read looks again
}
