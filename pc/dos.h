// DOS services of the emulated PC: the break (Ctrl-C) handler, the one way out of the
// process, console input, the far heap and the standard streams' buffering.
#pragma once
#include <signal.h>

#include <cstddef>
#include <cstdint>

// What ended the program from outside: Ctrl-C / SIGINT, SIGHUP, or SIGTERM and the other
// break signals.
enum dos_break_kind : int { DOS_BREAK_NONE = 0, DOS_BREAK_CTRL_C, DOS_BREAK_TERM, DOS_BREAK_HANGUP };

// The break signals: every signal whose default action ends the process without a core
// (SIGINT, SIGHUP, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGIO, SIGPWR,
// SIGSTKFLT, the real-time signals), SIGPIPE aside, which is ignored. Fills `set` with them.
// The signals that end a process with a core are the terminal's (pc/terminal).
void dos_break_signals(sigset_t* set);

// Installs `handler` as the program's break handler (INT 23h) and catches the break
// signals, which only raise a flag; SIGPIPE is ignored. The handler runs from
// dos_check_break, in ordinary context (the stack resets its connections there); when it
// returns, dos_check_break ends the program: dos_exit(0, "Terminating program\n"), without
// the message for a hangup.
void dos_set_break_handler(void (*handler)(dos_break_kind kind));

// Raises the break flag as a typed Ctrl-C does (the keyboard calls this on byte 0x03).
void dos_raise_break(dos_break_kind kind);

// Runs the break handler when a break is pending; returns otherwise. Without a handler a
// pending break ends the program as the default handler would (dos_exit, status 0).
void dos_check_break();

// True when a break is pending (for waits that must stop and call dos_check_break).
bool dos_break_pending();

// The one way out after start-up: gives the terminal back (modes, main screen, cursor),
// writes `tty_message` (when not null) on the terminal, then exit(status), which runs the
// exit handlers (the stack's shutdown among them).
[[noreturn]] void dos_exit(int status, const char* tty_message);

// Registers the procedure that gives the terminal back; dos_exit and the exit handlers call
// it. pc/terminal registers itself when it takes the terminal.
void dos_set_terminal_restore(void (*restore)());

// INT 21h AH=0Bh: is a character waiting at standard input? Like DOS, this is where a
// typed Ctrl-C is noticed: it runs dos_check_break. Pulls pending terminal input first.
bool dos_input_status();
// INT 21h AH=07h: direct console input without echo: the next key's character code,
// taking the key; 0 when none is waiting.
uint8_t dos_direct_input();

// Standard output unbuffered on a terminal, fully buffered in 512-byte blocks otherwise;
// standard error unbuffered. Called first thing in main.
void dos_init_streams();

// The far heap: the one block of the run (the history ring). Null when there is no room.
void* dos_far_alloc(size_t bytes);
void dos_far_free(void* block);
// Test hook: the next `count` allocations fail as if the heap were exhausted.
void dos_far_fail_next(int count);
