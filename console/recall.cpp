// The ring of lines sent and the walk through it: what Ctrl-P and Ctrl-N show.
#include "console/recall.h"

#include <cstring>

#include "text/cp932.h"

namespace {

uint8_t* recall_slot(const recall_ring* ring, int16_t slot) { return ring->slots + slot * RECALL_SLOT; }

// The line `back` lines before the newest (0: the newest).
void recall_line(const recall_ring* ring, int16_t back, const uint8_t** text, int16_t* length) {
  // Adding the capacity keeps the dividend from going negative: with capacity 4, newest 1 and back
  // 3, (1 - 3 + 4) % 4 gives slot 2. This needs back below the capacity, which the walk's bound by
  // count ensures.
  const int16_t slot = static_cast<int16_t>((ring->newest - back + ring->capacity) % ring->capacity);
  const uint8_t* s = recall_slot(ring, slot);
  *length = s[0];
  *text = s + 1;
}

}  // namespace

void recall_use(recall_ring* ring, uint8_t* slots, int16_t capacity) {
  *ring = recall_ring{};
  // Capacity stays 0 here, so recall_add returns before its modulo could divide by zero.
  if (slots == nullptr || capacity <= 0) return;
  ring->slots = slots;
  ring->capacity = capacity;
}

void recall_add(recall_ring* ring, const char* text) {
  if (ring->capacity == 0 || text == nullptr) return;
  const size_t length = cp932_cut(text, RECALL_TEXT_MAX);
  if (length == 0) return;
  if (ring->count > 0) {
    const uint8_t* newest = recall_slot(ring, ring->newest);
    // Compared after the cut, so lines differing only beyond it count as equal.
    if (newest[0] == length && std::memcmp(newest + 1, text, length) == 0) return;
  }
  // From -1 the first line lands in slot 0; in a full ring the next slot is the oldest line's.
  ring->newest = static_cast<int16_t>((ring->newest + 1) % ring->capacity);
  uint8_t* s = recall_slot(ring, ring->newest);
  s[0] = static_cast<uint8_t>(length);
  std::memcpy(s + 1, text, length);
  if (ring->count < ring->capacity) ++ring->count;
}

recall_step recall_back(recall_ring* ring, const uint8_t** text, int16_t* length) {
  // With 3 lines held, walk stops at 2; an empty ring stays at -1.
  if (ring->walk + 1 >= ring->count) return RECALL_STAYS;
  ++ring->walk;
  recall_line(ring, ring->walk, text, length);
  return RECALL_SHOWN;
}

recall_step recall_forward(recall_ring* ring, const uint8_t** text, int16_t* length) {
  if (ring->walk < 0) return RECALL_STAYS;
  // Stepping off the newest leaves walk at -1 and the outputs unset.
  if (--ring->walk < 0) return RECALL_TYPED;
  recall_line(ring, ring->walk, text, length);
  return RECALL_SHOWN;
}

bool recall_walking(const recall_ring* ring) { return ring->walk >= 0; }

void recall_end_walk(recall_ring* ring) { ring->walk = -1; }
