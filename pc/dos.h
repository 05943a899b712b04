// DOS services of the emulated PC: the break (Ctrl-C) handler, the one way out of the
// process, console input, the far heap and the standard streams' buffering.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/break.h"

// Installs `handler` as the program's break handler (INT 23h) and catches the break
// signals (pc/break), which only raise a flag; SIGPIPE and SIGXFSZ are ignored. The handler runs from
// dos_check_break, in ordinary context (the stack resets its connections there); when it
// returns, dos_check_break ends the program: dos_exit(0, "Terminating program\n"), without
// the message for a hangup.
void dos_set_break_handler(void (*handler)(break_kind kind));

// Runs the break handler when a break is pending; returns otherwise. Without a handler a
// pending break ends the program as the default handler would (dos_exit, status 0).
void dos_check_break();

// The one way out after start-up: gives the terminal back (modes, main screen, cursor),
// writes `tty_message` (when not null) on the terminal, then exit(status), which runs the
// exit handlers (the stack's shutdown among them).
[[noreturn]] void dos_exit(int status, const char* tty_message);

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
