// The PC keyboard over the terminal: the terminal's bytes, read in blocks into a holding
// area, decoded once (the key table of pc/keymap; strict UTF-8 to code page 932) into a
// small queue of PC keys; or, in tests, keys and bytes fed directly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/keys.h"

// Pulls pending terminal input into the queue (a typed Ctrl-C raises the break); true when a
// key is waiting afterwards. The terminal is read only when a wait saw it readable or when
// it was last read over 10 ms ago, so a busy loop does not read it on every pass.
bool keyboard_poll();
// The BIOS keyboard services over the queue, bios_key_peek and bios_key_read, are declared
// in pc/bios.h and implemented in pc/keyboard.cpp.

// ---- For the one wait (pc/wait) ----

// Milliseconds until the keyboard must look again although nothing more is typed: an ESC
// that ended what the terminal had is the Escape key unless the rest of a sequence follows
// within 25 ms. -1 when it waits for nothing.
int keyboard_timeout_ms();
// After a wait: reads the terminal when the wait saw it readable, then decodes and makes
// the decisions that are due. With `read_all` (a wait of the stack, while the program takes
// no keys) it reads on to the end of what the terminal has, keeping what the holding area
// has room for and dropping the rest; otherwise it reads only while there is room, and the
// terminal's own buffer keeps the rest. Every Ctrl-C raises the break as it is read.
// `watched`: the wait watched the terminal, so one that did not find it readable counts as a
// read that found nothing (the busy loop's next read is due a read interval later).
void keyboard_after_wait(bool readable, bool read_all, bool watched);

// ---- Feeding keys without a terminal (unit tests) ----

// Queues one PC key as if it had been typed. False when the queue is full.
bool keyboard_push(pc_key key);
// Feeds bytes as the terminal would send them (UTF-8 text; Backspace, Enter, the escape
// sequences of keys...): decoded exactly as terminal input is. The end of the bytes is the
// end of what is waiting: an ESC left last is the Escape key. Keys that do not fit are
// dropped.
void keyboard_feed_bytes(const char* bytes, size_t count);
// Empties the queue and the holding area and forgets any partly decoded input.
void keyboard_reset();
