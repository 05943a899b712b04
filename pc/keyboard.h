// Keyboard and DOS console input of the emulated PC: a small key queue fed from the
// terminal (or, in tests, directly), with the PC's meanings for its queries.
#pragma once
#include <cstddef>
#include <cstdint>

// A PC key: scan code in the high byte, character code in the low byte. Typed characters
// have scan code 0 (a double-byte code page 932 character is two keys, lead byte first);
// keys without a character code (arrows, PgUp, Delete, F-keys) have character code 0.
using pc_key = uint16_t;

// INT 21h AH=0Bh: is a character waiting at standard input? Like DOS, this is where a
// typed Ctrl-C is noticed: it runs dos_check_break. Pulls pending terminal input first.
bool dos_input_status();
// INT 16h AH=01h: the next key without taking it; false when none is waiting. Like the
// keyboard interrupt filling the BIOS buffer, an empty queue first pulls terminal input.
bool bios_key_peek(pc_key* key);
// INT 16h AH=00h: takes the next key; 0 when none is waiting (the PC would wait).
pc_key bios_key_read();
// INT 21h AH=07h: direct console input without echo: the next key's character code,
// taking the key; 0 when none is waiting.
uint8_t dos_direct_input();

// Idle wait of the chat loop: returns at once when a key is queued; otherwise blocks in
// poll(2) on the terminal and on `other_fd` (may be -1) until either is readable, a signal
// arrives or `timeout_ms` passes. Returns true when a key is waiting afterwards.
bool dos_idle_wait(int other_fd, int timeout_ms);

// The terminal's descriptor while the queue still has room, so that a wait elsewhere (the
// stack's) can poll it too and hand what is typed to dos_input_status, where a typed
// Ctrl-C ends the program. -1 when the terminal is not open or the queue is full.
int dos_console_fd();

// ---- Feeding keys without a terminal (unit tests) ----

// Queues one PC key as if it had been typed. False when the queue is full.
bool keyboard_push(pc_key key);
// Feeds bytes as the terminal would send them (UTF-8 text; Backspace, Enter...): decoded
// and converted exactly as terminal input is. The end of the bytes is the end of what is
// waiting: an ESC left last is the Escape key. Keys that do not fit are dropped.
void keyboard_feed_bytes(const char* bytes, size_t count);
// Empties the queue and forgets any partly decoded input.
void keyboard_reset();
