// The lines sent, kept for recall (Ctrl-P / Ctrl-N): a ring of a fixed number of lines of at
// most 255 bytes, and the walk back and forward through it. Pure over the storage it is given.
#pragma once
#include <cstdint>

constexpr int16_t RECALL_SLOT = 256;  // bytes a line takes: its length, then its text
constexpr int16_t RECALL_TEXT_MAX = RECALL_SLOT - 1;

struct recall_ring {
  uint8_t* slots = nullptr;  // capacity slots of RECALL_SLOT bytes
  int16_t capacity = 0;
  int16_t count = 0;    // lines held, the newest in slot `newest`, older ones before it
  int16_t newest = -1;
  int16_t walk = -1;    // lines back from the newest of the one shown; -1: not walking
};

// Makes an empty ring over `slots` (capacity * RECALL_SLOT bytes; none when capacity is 0).
void recall_use(recall_ring* ring, uint8_t* slots, int16_t capacity);
// Keeps a line sent (NUL-terminated, cut to 255 bytes between characters). An empty line,
// and a line equal to the newest kept, are not kept; the oldest gives way when full.
void recall_add(recall_ring* ring, const char* text);

enum recall_step : uint8_t {
  RECALL_STAYS,   // nothing further that way: the line shown stays
  RECALL_SHOWN,   // *text and *length: the line to show now
  RECALL_TYPED,   // past the newest: the line being typed before the walk comes back
};
// One line back (older); the first step of a walk shows the newest.
recall_step recall_back(recall_ring* ring, const uint8_t** text, int16_t* length);
// One line forward (newer); past the newest the walk ends.
recall_step recall_forward(recall_ring* ring, const uint8_t** text, int16_t* length);
// True while a walk is on (a recalled line is shown).
bool recall_walking(const recall_ring* ring);
// Ends the walk without moving (a line was finished).
void recall_end_walk(recall_ring* ring);
