// The nicknames seen, most recent first, and the user's own: what Tab completes to.
#include "console/names.h"

#include <cstring>

#include "text/cp932.h"

namespace {

// Names remembered by hash, so that repeated names are quick: a name has two buckets, and
// is nearly always found in the first (a table four times the size of the names kept), so
// that the look-up takes the same turns for every name of a busy room.
constexpr int NAMES_RECENT = 512;
// A name of at most this many bytes is held whole in the two words of its key.
constexpr size_t NAMES_SHORT = 16;

// A name's key: its hash and length in one word (the hash in the low 32 bits: written and
// compared whole, as a key just made is read back at once, and a read across two narrower
// writes waits for both) and, when at most NAMES_SHORT bytes, the words that hold all its
// bytes (zero otherwise), so that a short name is compared as numbers, not as a text.
struct names_key {
  uint64_t words[2];
  uint64_t tag;
};

uint32_t names_hash(const names_key& key) { return static_cast<uint32_t>(key.tag); }
size_t names_length(const names_key& key) { return static_cast<size_t>(key.tag >> 32); }

// A bucket: a name's key and its place plus one, or nothing (0). Every bucket that names a
// place holds the key of the name that is there now (a place given to another name first
// empties the buckets of the name it held), so that a short name is found from its bucket
// alone: one read of memory that a flood's history has long pushed out of the cache.
struct names_bucket_entry {
  names_key key;
  int16_t place;  // plus one; 0: nothing
};

struct names_module {
  char names[NAMES_MAX][NAMES_BYTES];
  uint64_t seen[NAMES_MAX];  // when each was last seen (a count of notes); 0: an empty place
  names_key keys[NAMES_MAX];  // of each name, compared before the name
  names_bucket_entry recent[NAMES_RECENT] = {};
  uint64_t clock = 0;
  char own[NAMES_BYTES] = "";
  // The user's nickname buffer (names_follow_own), taken as the own nickname when the names
  // are asked for; null: `own` is as last set.
  const char* own_source = nullptr;
};
names_module table;

// The key of `name`, of `length` bytes (1..255). Its bytes are taken eight at
// a time (a name is noted for every text a member says, so this is a flood's cost); the
// length is mixed in first, so that the overlapping reads of a short name tell names apart.
__attribute__((always_inline)) inline names_key names_key_of(const char* name, size_t length) {
  names_key key{{0, 0}, 0};
  uint64_t h = length;
  const auto mix = [&h](uint64_t word) { h = (h ^ word) * 0x9E3779B97F4A7C15u; };
  if (length < 4) {
    // The first, middle and last bytes cover every byte of 1 to 3.
    if (length > 0) {
      const auto byte = [name](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(name[i])); };
      key.words[0] = byte(0) | byte(length / 2) << 8 | byte(length - 1) << 16;
      mix(key.words[0]);
    }
  } else if (length < 8) {
    // Two four-byte reads, overlapping when the name is shorter than eight.
    uint32_t first, last;
    std::memcpy(&first, name, 4);
    std::memcpy(&last, name + length - 4, 4);
    key.words[0] = first | static_cast<uint64_t>(last) << 32;
    mix(key.words[0]);
  } else {
    // Whole words only (the last one overlaps the one before), read within the name.
    uint64_t word;
    for (size_t at = 0; at + 8 < length; at += 8) {
      std::memcpy(&word, name + at, 8);
      mix(word);
    }
    std::memcpy(&word, name + length - 8, 8);
    mix(word);
    if (length <= NAMES_SHORT) {
      // Its first eight bytes and its last eight (the words just mixed): all of them.
      std::memcpy(&key.words[0], name, 8);
      key.words[1] = word;
    }
  }
  // Every bit of every byte into the low bits, which pick the buckets (names often differ
  // only in their last characters, the words' high bytes).
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  h ^= h >> 33;
  key.tag = static_cast<uint32_t>(h) | static_cast<uint64_t>(length) << 32;
  return key;
}

// The two buckets of a hash.
int names_bucket(uint32_t hash, int which) {
  return static_cast<int>((which == 0 ? hash : hash >> 16) % NAMES_RECENT);
}

// True when `stored` is the key `key` of a short name (its key holds its length and all its
// bytes, so that nothing else need be compared).
bool names_same_short(const names_key& stored, const names_key& key) {
  return stored.tag == key.tag && stored.words[0] == key.words[0] && stored.words[1] == key.words[1];
}

// True when `stored`, the key of the name at `place`, is that of `name` (of key `key`): a
// short name by its key alone, a longer one by its text too.
bool names_same(const names_key& stored, int place, const char* name, const names_key& key) {
  if (names_length(key) <= NAMES_SHORT) return names_same_short(stored, key);
  return stored.tag == key.tag && std::memcmp(table.names[place], name, names_length(key)) == 0;
}

// True when place `place` holds `name` (of key `key`).
bool names_holds(int place, const char* name, const names_key& key) {
  return table.seen[place] != 0 && names_same(table.keys[place], place, name, key);
}

// The place of `name`, when one of its buckets has it, else -1.
int names_recent_place(const char* name, const names_key& key) {
  for (int which = 0; which < 2; ++which) {
    const names_bucket_entry& e = table.recent[names_bucket(names_hash(key), which)];
    if (e.place != 0 && names_same(e.key, e.place - 1, name, key)) return e.place - 1;
  }
  return -1;
}

// The name at `place` is about to give way: its buckets forget it.
void names_forget_buckets(int place) {
  if (table.seen[place] == 0) return;
  for (int which = 0; which < 2; ++which) {
    names_bucket_entry& e = table.recent[names_bucket(names_hash(table.keys[place]), which)];
    if (e.place == place + 1) e.place = 0;
  }
}

// Remembers `place` as where the name of `key` is: in its first bucket unless that holds
// another name and the second does not.
void names_remember(int place, const names_key& key) {
  const int first = names_bucket(names_hash(key), 0), second = names_bucket(names_hash(key), 1);
  const int bucket = table.recent[first].place != 0 && table.recent[second].place == 0 ? second : first;
  table.recent[bucket] = {key, static_cast<int16_t>(place + 1)};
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
int names_place_for(const char* name, const names_key& key) {
  int oldest = 0;
  for (int i = 0; i < NAMES_MAX; ++i) {
    if (names_holds(i, name, key)) return i;
    if (table.seen[i] < table.seen[oldest]) oldest = i;
  }
  return oldest;
}

// The own nickname is `nickname` from now on (null: none).
void names_take_own(const char* nickname) {
  if (nickname != nullptr && std::strcmp(table.own, nickname) == 0) return;
  // A nickname the input line could not hold whole is not offered.
  if (nickname == nullptr || !names_acceptable(nickname)) table.own[0] = '\0';
  else std::strcpy(table.own, nickname);
}

// The place for `name` (of key `key`), not in its buckets: found in the table or given to
// it; -1 when the name is not acceptable. Kept out of names_enter, which nearly always
// finds the name in a bucket and then needs none of this.
__attribute__((noinline)) int names_enter_place(const char* name, const names_key& key) {
  if (!names_acceptable(name)) return -1;
  const int place = names_place_for(name, key);
  names_forget_buckets(place);  // the name found there again, or the one it gives way
  std::strcpy(table.names[place], name);  // acceptable: shorter than the place
  names_remember(place, key);
  table.keys[place] = key;
  return place;
}

// names_enter for a name not in its first bucket or not short: its key made again (rare).
__attribute__((noinline)) void names_enter_other(const char* name, size_t length) {
  const names_key key = names_key_of(name, length);
  int place = names_recent_place(name, key);  // a name the table holds was acceptable
  if (place < 0 && (place = names_enter_place(name, key)) < 0) return;
  table.seen[place] = ++table.clock;
}

// Enters `name`, of `length` bytes (1..255, NUL-terminated), as the most recently seen. A
// short name is nearly always in its first bucket, told by its key alone: that is the
// whole of a busy room's note; everything else is a call of its own.
void names_enter(const char* name, size_t length) {
  if (length <= NAMES_SHORT) {
    const names_key key = names_key_of(name, length);
    const names_bucket_entry& e = table.recent[names_bucket(names_hash(key), 0)];
    if (e.place != 0 && names_same_short(e.key, key)) {
      table.seen[e.place - 1] = ++table.clock;
      return;
    }
  }
  names_enter_other(name, length);
}

}  // namespace

void names_note(const char* name) {
  if (name != nullptr) names_note(name, strnlen(name, NAMES_BYTES));
}

void names_note(const char* name, size_t length) {
  // An empty name and one over 255 bytes are never kept.
  if (name != nullptr && length > 0 && length < static_cast<size_t>(NAMES_BYTES)) names_enter(name, length);
}

void names_set_own(const char* nickname) {
  table.own_source = nullptr;
  names_take_own(nickname);
}

void names_follow_own(const char* nickname) { table.own_source = nickname; }

void names_forget() {
  for (uint64_t& s : table.seen) s = 0;
  for (names_bucket_entry& e : table.recent) e.place = 0;
  table.clock = 0;
  table.own[0] = '\0';
  table.own_source = nullptr;
}

int names_in_order(const char** out) {
  if (table.own_source != nullptr) names_take_own(table.own_source);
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
