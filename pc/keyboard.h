// The PC keyboard over the terminal: a small key queue fed by decoding the terminal's UTF-8
// bytes and keypad keys into code page 932 PC keys (or, in tests, fed directly), with a
// holding area behind it for what the terminal gave while the queue was full.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/keys.h"

// Pulls pending terminal input into the queue (a typed Ctrl-C raises the break); true when a
// key is waiting afterwards. The terminal is read only when a wait saw it readable or when
// it was last read over 10 ms ago, so a busy loop does not read it on every pass.
bool keyboard_poll();
// The next key without taking it; false when none is waiting. An empty queue first pulls
// terminal input, as the keyboard interrupt fills the BIOS buffer.
bool keyboard_peek(pc_key* key);
// Takes the next key; 0 when none is waiting.
pc_key keyboard_take();

// Idle wait of the chat loop: returns at once when a key is queued; otherwise blocks in
// poll(2) on the terminal and on `other_fd` (may be -1) until either is readable, a signal
// arrives or `timeout_ms` passes. Returns true when a key is waiting afterwards.
bool keyboard_idle_wait(int other_fd, int timeout_ms);
// For a wait elsewhere (the stack's) that saw the terminal readable: reads all it has now,
// however full the queue is. What does not fit is held behind the queue, in order, and
// dropped once the holding area is full too; every Ctrl-C raises the break as it is read.
void keyboard_read_console();

// The terminal's descriptor, so that a wait elsewhere (the stack's) can poll it too and hand
// what is typed to dos_input_status, where a typed Ctrl-C ends the program, however full
// the queue is (the input is held, or dropped once the holding area is full too). -1 when
// the terminal is not open.
int keyboard_console_fd();

// ---- Feeding keys without a terminal (unit tests) ----

// Queues one PC key as if it had been typed. False when the queue is full.
bool keyboard_push(pc_key key);
// Feeds bytes as the terminal would send them (UTF-8 text; Backspace, Enter...): decoded
// and converted exactly as terminal input is. The end of the bytes is the end of what is
// waiting: an ESC left last is the Escape key. Keys that do not fit are dropped.
void keyboard_feed_bytes(const char* bytes, size_t count);
// Empties the queue and forgets any partly decoded input.
void keyboard_reset();
