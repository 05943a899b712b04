// The one place the program sleeps: ppoll on the caller's descriptors (the connection, the
// resolver's) and the terminal, until the next deadline; it reads the terminal into the key
// queue, notices breaks, stops, continues and resizes, and flushes the display first.
#pragma once
#include <poll.h>

#include <cstdint>

// Descriptors of the caller's that can share a wait with the terminal.
constexpr int WAIT_FDS_MAX = 16;

enum wait_kind : uint8_t {
  // The chat loop's idle step: returns at once when a key is waiting; the terminal is read
  // while the holding area behind the key queue has room (nothing typed is lost).
  WAIT_IDLE,
  // A wait of the stack: keys stay queued; the terminal is read on to its end so that a
  // Ctrl-C behind a paste is seen, and what finds no room is dropped.
  WAIT_STACK,
};

// Sleeps until one of `fds` (at most WAIT_FDS_MAX; more is an error) has an event, the
// terminal has input, a signal comes, `timeout_ms` passes (-1: no limit) or the keyboard's
// next decision is due; at once when a break or a terminal signal is already pending. The
// break and terminal signals are blocked outside the sleep, so none is lost between the
// look at their flags and the sleep. Returns how many of `fds` have events (their revents
// set), 0 when none has, -1 when ppoll fails.
int wait_events(pollfd* fds, int count, int timeout_ms, wait_kind kind);
