// The bell of the `bell` setting: the terminal's bell for a text that asks for it, at most
// once a second however many texts ask.
#pragma once
#include <cstdint>

// The shortest time between two rings, in milliseconds.
constexpr int64_t BELL_INTERVAL_MS = 1000;

// True when a bell asked for at `now` rings, the last having rung at `last` (milliseconds of
// base/clock.h; a negative `last`: it never rang).
bool bell_due(int64_t now, int64_t last);
// Rings the display's bell (bios_bell) when it is due; otherwise nothing.
void bell_ring();
// Forgets the last ring: the next is due at once (for tests that ring again and again).
void bell_forget();
