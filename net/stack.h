// What the files of the stack share among themselves: the current configuration, the table
// of open connections that a break or the exit resets, and the break-aware wait in poll(2).
#pragma once
#include <poll.h>

#include <cstdint>

#include "net/config.h"

#include "base/clock.h"
#include "pc/dos.h"

// The configuration net_init read last (the defaults before).
const net_config& net_current_config();

// Notes an open socket so that a break or the exit can reset it; forgets it again.
void net_table_add(int fd);
void net_table_remove(int fd);
// Resets every socket in the table (SO_LINGER 0, then close) and empties it.
void net_table_reset_all();

// The stack's end: every open connection reset and the trace closed. The break handler
// (Ctrl-C, SIGINT, SIGTERM, SIGHUP; dos_check_break then writes "Terminating program" and
// exits) and the exit handler registered by net_init.
void net_break_handler(break_kind kind);
void net_shutdown();

// Ends a socket with a reset instead of a FIN.
void net_abort_fd(int fd);

// Waits (the program's one wait, pc/wait) until one of `fds` has an event, `timeout_ms`
// passes (-1: no limit) or a break is pending, which runs dos_check_break (it ends the
// program). Returns the count of `fds` with events (0 on time-out, -1 when the wait itself
// fails); a break signal cannot slip in between the check and the sleep.
int net_wait_fds(pollfd* fds, int count, int timeout_ms);

// Milliseconds left until `deadline_ms` (0: none, gives -1), never below 0.
int net_remaining_ms(int64_t deadline_ms);

// Sets the stack's own limit on an open (31000 ms normally), for tests of the limit.
void net_set_open_limit_ms(int milliseconds);
