// The nicknames seen, most recent first, and the user's own: what Tab completes to.
#include "console/names.h"

#include <cstring>

#include "text/cp932.h"

namespace {

struct names_module {
  char names[NAMES_MAX][NAMES_BYTES];
  uint64_t seen[NAMES_MAX];  // when each was last seen (a count of notes); 0: an empty place
  uint32_t hash[NAMES_MAX];  // of each name (names_acceptable's), compared before the name
  uint64_t clock = 0;
  char own[NAMES_BYTES] = "";
};
names_module table;

// True when `name` is whole printable characters the input line could hold, 1..255 bytes;
// `hash` (when given) gets a hash of its bytes.
bool names_acceptable(const char* name, uint32_t* hash = nullptr) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(name);
  uint32_t h = 2166136261u;
  size_t i = 0;
  while (s[i] != 0) {
    if (i >= NAMES_BYTES - 1) return false;
    const int bytes = cp932_pairs(s[i], s[i + 1]) ? 2 : 1;
    if (bytes == 1 && !cp932_is_single(s[i])) return false;  // a control, a lone lead byte
    for (int k = 0; k < bytes; ++k, ++i) h = (h ^ s[i]) * 16777619u;
  }
  if (hash != nullptr) *hash = h;
  return i > 0;
}

// The place of `name` in the table, else the least recently seen (or an empty) place.
int names_place_for(const char* name, uint32_t hash) {
  int oldest = 0;
  for (int i = 0; i < NAMES_MAX; ++i) {
    if (table.seen[i] != 0 && table.hash[i] == hash && std::strcmp(table.names[i], name) == 0) return i;
    if (table.seen[i] < table.seen[oldest]) oldest = i;
  }
  return oldest;
}

}  // namespace

void names_note(const char* name) {
  uint32_t hash = 0;
  if (name == nullptr || !names_acceptable(name, &hash)) return;
  const int place = names_place_for(name, hash);
  std::strcpy(table.names[place], name);  // acceptable: shorter than the place
  table.hash[place] = hash;
  table.seen[place] = ++table.clock;
}

void names_set_own(const char* nickname) {
  if (nickname != nullptr && std::strcmp(table.own, nickname) == 0) return;
  // A nickname the input line could not hold whole is not offered.
  if (nickname == nullptr || !names_acceptable(nickname)) table.own[0] = '\0';
  else std::strcpy(table.own, nickname);
}

void names_forget() {
  for (uint64_t& s : table.seen) s = 0;
  table.clock = 0;
  table.own[0] = '\0';
}

int names_in_order(const char** out) {
  // Insertion by when each was seen, most recent first: at most NAMES_MAX names, at a Tab.
  int order[NAMES_MAX];
  int n = 0;
  for (int i = 0; i < NAMES_MAX; ++i) {
    if (table.seen[i] == 0 || std::strcmp(table.names[i], table.own) == 0) continue;
    int at = n++;
    for (; at > 0 && table.seen[order[at - 1]] < table.seen[i]; --at) order[at] = order[at - 1];
    order[at] = i;
  }
  for (int i = 0; i < n; ++i) out[i] = table.names[order[i]];
  if (table.own[0] != '\0') out[n++] = table.own;
  return n;
}
