// The break and the ways out beneath the DOS services: Ctrl-C, Ctrl-Break and every signal
// that ends a process quietly only raise a flag here, looked at in ordinary context; and the
// one procedure that gives the terminal back, which every way out calls.
#pragma once
#include <signal.h>

// What ended the program from outside: Ctrl-C / SIGINT, SIGHUP, or SIGTERM and the other
// break signals.
enum break_kind : int { BREAK_NONE = 0, BREAK_CTRL_C, BREAK_TERM, BREAK_HANGUP };

// The break signals: every signal whose default action ends the process without a core
// (SIGINT, SIGHUP, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGIO, SIGPWR,
// SIGSTKFLT, the real-time signals), SIGPIPE aside, which is ignored. Fills `set` with them.
// SIGXFSZ is ignored too: a log or trace at its file-size limit fails its write instead.
// The signals that end a process with a core are the terminal's (pc/terminal).
void break_signals(sigset_t* set);
// Catches the break signals, which only raise the flag; ignores SIGPIPE and SIGXFSZ.
void break_catch_signals();
// Raises the flag as a typed Ctrl-C does (the keyboard calls this on byte 0x03). A hangup
// outranks the others: the terminal is gone, so nothing may be written to it.
void break_raise(break_kind kind);
// The break waiting to be acted on, BREAK_NONE when there is none.
break_kind break_pending();

// Registers the procedure that gives the terminal back (pc/terminal registers itself when
// it takes the terminal); break_restore_terminal runs it, which must be safe to repeat.
void break_set_terminal_restore(void (*restore)());
void break_restore_terminal();
