// The nicknames seen, most recent first, and the user's own: what Tab completes to.
#include "console/names.h"

#include <cstring>

#include "text/cp932.h"

namespace {

constexpr int NAMES_RECENT = 256;  // places remembered by hash, so repeated names are quick

struct names_module {
  char names[NAMES_MAX][NAMES_BYTES];
  uint64_t seen[NAMES_MAX];  // when each was last seen (a count of notes); 0: an empty place
  uint32_t hash[NAMES_MAX];  // of each name (names_hash), compared before the name
  // Where a name of each hash (mod NAMES_RECENT) was last put, plus one (0: nowhere): so the
  // names a busy room repeats are found without a walk over the table. Only a guess, checked.
  int16_t recent[NAMES_RECENT] = {};
  uint64_t clock = 0;
  char own[NAMES_BYTES] = "";
};
names_module table;

// A hash of the bytes of `name`, at most NAMES_BYTES of them, taken eight at a time (a
// name is noted for every text a member says, so this is a flood's cost).
uint32_t names_hash(const char* name) {
  const size_t length = strnlen(name, NAMES_BYTES);
  uint64_t h = length;
  const auto mix = [&h](uint64_t word) { h = (h ^ word) * 0x9E3779B97F4A7C15u; };
  if (length < 8) {
    for (size_t i = 0; i < length; ++i) mix(static_cast<uint8_t>(name[i]));
  } else {
    // Whole words only (the last one overlaps the one before), read within the name.
    uint64_t word;
    for (size_t at = 0; at + 8 < length; at += 8) {
      std::memcpy(&word, name + at, 8);
      mix(word);
    }
    std::memcpy(&word, name + length - 8, 8);
    mix(word);
  }
  // Every bit of every byte into the low bits, which pick the recent place (names often
  // differ only in their last characters, the words' high bytes).
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

// The place `name` was last put when the recent guess finds it there, else -1.
int names_recent_place(const char* name, uint32_t hash) {
  const int place = table.recent[hash % NAMES_RECENT] - 1;
  if (place < 0 || table.seen[place] == 0 || table.hash[place] != hash) return -1;
  return std::strcmp(table.names[place], name) == 0 ? place : -1;
}

// True when `name` is whole printable characters the input line could hold, 1..255 bytes.
bool names_acceptable(const char* name) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(name);
  size_t i = 0;
  while (s[i] != 0) {
    if (i >= NAMES_BYTES - 1) return false;
    const int bytes = cp932_pairs(s[i], s[i + 1]) ? 2 : 1;
    if (bytes == 1 && !cp932_is_single(s[i])) return false;  // a control, a lone lead byte
    i += static_cast<size_t>(bytes);
  }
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
  if (name == nullptr) return;
  const uint32_t hash = names_hash(name);
  int place = names_recent_place(name, hash);  // a name the table holds was acceptable
  if (place < 0) {
    if (!names_acceptable(name)) return;
    place = names_place_for(name, hash);
    std::strcpy(table.names[place], name);  // acceptable: shorter than the place
    table.hash[place] = hash;
    table.recent[hash % NAMES_RECENT] = static_cast<int16_t>(place + 1);
  }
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
  for (int16_t& r : table.recent) r = 0;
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
