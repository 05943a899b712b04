// Writes the code page 932 <-> Unicode tables of text/cp932.cpp, made at build time from
// glibc iconv "CP932": the one-byte codes and each lead byte's trails converted in batches.
// Usage: cp932_gen OUTPUT; exit status 1, with a message, when iconv has no CP932.
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "text/cp932.h"

namespace {

constexpr int TRAIL_COUNT = 188;   // 0x40-0x7E (63) and 0x80-0xFC (125)
constexpr int SINGLE_COUNT = 196;  // the bytes that are not lead bytes
constexpr int SHARED_MAX = 1024;   // characters several codes map to, settled in one batch
// iconv's name for UTF-32 in this machine's byte order, so that its output is char32_t.
constexpr const char* UTF32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

struct cp932_tables {
  char32_t single[256];                  // printable character of a one-byte code, or 0
  char32_t pair[CP932_LEAD_COUNT][256];  // printable character of lead x trail, or 0
  uint16_t reverse[65536];               // BMP character -> code, 0 when none
  cp932_char_bits bits;                  // as text/cp932.h describes them
};
cp932_tables tables;

// Scratch of the batch conversions while the tables are built.
struct cp932_batch {
  uint8_t in[SHARED_MAX * 4];      // codes, or characters, going into iconv
  char32_t out[SHARED_MAX * 2];    // what comes out: room for more than one unit per code
  char32_t shared[SHARED_MAX];     // characters several codes map to
  int shared_count;
  uint8_t noted[65536 / 8];        // characters that have a code in the reverse table
  uint8_t is_shared[65536 / 8];    // ... and a second one
};
cp932_batch batch;

// The user-defined area, 0xF040-0xF9FC: glibc maps it to these private-use characters
// both ways, and they are characters of their own (a terminal may have a font for them).
bool user_defined(char32_t c) { return c >= 0xE000 && c <= 0xE757; }

// A Unicode character that may be drawn: no controls (C0, DEL, C1), no private use
// (where the vendor single bytes land), no replacement mark.
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  if (c == 0xFFFD || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  return true;
}

bool iconv_failed(iconv_t cd) { return cd == reinterpret_cast<iconv_t>(-1); }

// Back to the initial state, before a batch or a lone code.
void reset(iconv_t cd) { iconv(cd, nullptr, nullptr, nullptr, nullptr); }

// One iconv call over in[0..in_len) into out[0..out_size): the bytes taken and made, and
// whether iconv stopped at input it cannot convert. CP932 has no shift state, so a run can
// follow a refused code without a reset.
struct iconv_run {
  size_t used;
  size_t made;
  bool refused;
};
iconv_run convert_run(iconv_t cd, const uint8_t* in, size_t in_len, void* out, size_t out_size) {
  char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
  char* op = static_cast<char*>(out);
  size_t il = in_len, ol = out_size;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  return {in_len - il, out_size - ol, r == static_cast<size_t>(-1) && errno != E2BIG};
}

// The one character `len` code page 932 bytes make when they are consumed whole, else 0.
char32_t to_unicode(iconv_t cd, const uint8_t* bytes, size_t len) {
  char32_t out[4];
  reset(cd);
  iconv_run run = convert_run(cd, bytes, len, out, sizeof out);
  return run.refused || run.used != len || run.made != sizeof(char32_t) ? 0 : out[0];
}

// Converts `count` codes of `width` bytes each, batch.in[0 .. count * width), into
// out[0 .. count): the one character each makes, or 0. One iconv call per run of codes it
// takes one to one; a code it refuses gets 0 and the run goes on after it. Where the
// output does not line up with the codes, those codes are converted one by one.
void convert_codes(iconv_t cd, int count, int width, char32_t* out) {
  reset(cd);
  int done = 0;
  while (done < count) {
    const uint8_t* in = batch.in + done * width;
    iconv_run run = convert_run(cd, in, static_cast<size_t>((count - done) * width), batch.out, sizeof batch.out);
    int whole = static_cast<int>(run.used) / width;
    bool aligned = run.used % width == 0 && run.made == static_cast<size_t>(whole) * sizeof(char32_t);
    if (aligned) {
      for (int i = 0; i < whole; ++i) out[done + i] = batch.out[i];
      done += whole;
      if (run.refused) out[done++] = 0;
      else if (whole == 0) out[done++] = to_unicode(cd, in, width);
      continue;
    }
    int settle = whole + (run.used % width != 0 ? 1 : 0);
    for (int i = 0; i < settle; ++i, ++done) out[done] = to_unicode(cd, batch.in + done * width, width);
  }
}

// The code page 932 form of one character: the code (lead << 8 | trail for two bytes), or
// 0 when iconv has none for it.
uint16_t from_unicode(iconv_t cd, char32_t c) {
  uint8_t in[4];
  std::memcpy(in, &c, sizeof in);
  uint8_t out[8];
  reset(cd);
  iconv_run run = convert_run(cd, in, sizeof in, out, sizeof out);
  if (run.refused || run.used != sizeof in) return 0;
  if (run.made == 1) return out[0];
  if (run.made == 2) return static_cast<uint16_t>(out[0] << 8 | out[1]);
  return 0;
}

// The character a code stands for in the forward tables.
char32_t forward(uint16_t code) {
  if (code < 0x100) return tables.single[code];
  const uint8_t lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
  return cp932_is_lead(lead) && cp932_is_trail(trail) ? tables.pair[cp932_lead_row(lead)][trail] : 0;
}

// Splits the code page 932 bytes out[0..len) into `count` codes; false when they are not
// exactly `count` whole codes.
bool split_codes(const uint8_t* out, size_t len, int count, uint16_t* codes) {
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (at >= len) return false;
    bool two = cp932_is_lead(out[at]);
    if (two && at + 1 >= len) return false;
    codes[i] = two ? static_cast<uint16_t>(out[at] << 8 | out[at + 1]) : out[at];
    at += two ? 2 : 1;
  }
  return at == len;
}

// The reverse entry of a character several codes map to: the code iconv converts it to,
// kept only when that code converts forward to the same character (iconv's choice among
// the NEC and IBM duplicates).
void settle_shared(char32_t c, uint16_t code) {
  tables.reverse[c] = code != 0 && forward(code) == c ? code : 0;
}

// Converts the characters of batch.shared back with one iconv call per run it takes.
void settle_all_shared(iconv_t back) {
  const int count = batch.shared_count;
  std::memcpy(batch.in, batch.shared, static_cast<size_t>(count) * sizeof(char32_t));
  uint16_t codes[SHARED_MAX];
  reset(back);
  int done = 0;
  while (done < count) {
    const uint8_t* in = batch.in + done * 4;
    iconv_run run = convert_run(back, in, static_cast<size_t>(count - done) * 4, batch.out, sizeof batch.out);
    int whole = static_cast<int>(run.used / 4);
    const uint8_t* made = reinterpret_cast<const uint8_t*>(batch.out);
    if (run.used % 4 == 0 && split_codes(made, run.made, whole, codes)) {
      for (int i = 0; i < whole; ++i) settle_shared(batch.shared[done + i], codes[i]);
      done += whole;
      if (run.refused || whole == 0) {
        settle_shared(batch.shared[done], run.refused ? 0 : from_unicode(back, batch.shared[done]));
        ++done;
      }
      continue;
    }
    int settle = whole + (run.used % 4 != 0 ? 1 : 0);
    for (int i = 0; i < settle; ++i, ++done) settle_shared(batch.shared[done], from_unicode(back, batch.shared[done]));
  }
}

bool bit_test(const uint8_t* bits, char32_t c) { return (bits[c >> 3] >> (c & 7) & 1) != 0; }
void bit_set(uint8_t* bits, char32_t c) { bits[c >> 3] = static_cast<uint8_t>(bits[c >> 3] | 1u << (c & 7)); }

// Gives character c the code `code` when it is the first code found for it; a second code
// puts c among the shared characters, which iconv settles afterwards.
void note_reverse(iconv_t back, char32_t c, uint16_t code) {
  if (c == 0 || c > 0xFFFF) return;
  if (!bit_test(batch.noted, c)) {
    bit_set(batch.noted, c);
    tables.reverse[c] = code;
    return;
  }
  if (bit_test(batch.is_shared, c)) return;
  bit_set(batch.is_shared, c);
  if (batch.shared_count < SHARED_MAX) batch.shared[batch.shared_count++] = c;
  else settle_shared(c, from_unicode(back, c));  // more than a batch holds: at once
}

// The one-byte codes, in one batch.
void build_single(iconv_t forth) {
  uint8_t bytes[SINGLE_COUNT];
  int n = 0;
  for (int b = 0; b < 256; ++b)
    if (!cp932_is_lead(static_cast<uint8_t>(b))) bytes[n++] = static_cast<uint8_t>(b);
  std::memcpy(batch.in, bytes, SINGLE_COUNT);
  char32_t out[SINGLE_COUNT];
  convert_codes(forth, SINGLE_COUNT, 1, out);
  for (int i = 0; i < SINGLE_COUNT; ++i) tables.single[bytes[i]] = printable(out[i]) ? out[i] : 0;
}

// Every trail of one lead byte, in one batch.
void build_row(iconv_t forth, uint8_t lead) {
  uint8_t trails[TRAIL_COUNT];
  int n = 0;
  for (int t = 0x40; t <= 0xFC; ++t)
    if (cp932_is_trail(static_cast<uint8_t>(t))) trails[n++] = static_cast<uint8_t>(t);
  for (int i = 0; i < TRAIL_COUNT; ++i) {
    batch.in[i * 2] = lead;
    batch.in[i * 2 + 1] = trails[i];
  }
  char32_t out[TRAIL_COUNT];
  convert_codes(forth, TRAIL_COUNT, 2, out);
  char32_t* row = tables.pair[cp932_lead_row(lead)];
  for (int i = 0; i < TRAIL_COUNT; ++i)
    row[trails[i]] = printable(out[i]) || user_defined(out[i]) ? out[i] : 0;
}

// The reverse table from the forward ones: a character one code maps to gets that code;
// iconv settles only the characters several codes map to.
void build_reverse(iconv_t back) {
  batch.shared_count = 0;
  for (int b = 0; b < 256; ++b) note_reverse(back, tables.single[b], static_cast<uint16_t>(b));
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!cp932_is_lead(static_cast<uint8_t>(lead))) continue;
    for (int t = 0; t < 256; ++t)
      note_reverse(back, tables.pair[cp932_lead_row(static_cast<uint8_t>(lead))][t], static_cast<uint16_t>(lead << 8 | t));
  }
  settle_all_shared(back);
}

// The bit sets from the tables, so that the two never disagree.
void build_bits() {
  for (int b = 0; b < 256; ++b) {
    if (tables.single[b] != 0) tables.bits.single[b >> 6] |= uint64_t{1} << (b & 63);
  }
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      if (forward(static_cast<uint16_t>(lead << 8 | trail)) == 0 || !cp932_is_lead(static_cast<uint8_t>(lead))) continue;
      const unsigned bit = static_cast<unsigned>(lead - 0x80) << 8 | static_cast<unsigned>(trail);
      tables.bits.pairs[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
  }
}

// Builds every table; false when iconv has no CP932.
bool build_tables() {
  iconv_t forth = iconv_open(UTF32, "CP932");
  iconv_t back = iconv_open("CP932", UTF32);
  if (iconv_failed(forth) || iconv_failed(back)) {
    if (!iconv_failed(forth)) iconv_close(forth);
    if (!iconv_failed(back)) iconv_close(back);
    return false;
  }
  build_single(forth);
  for (int lead = 0x81; lead <= 0xFC; ++lead)
    if (cp932_is_lead(static_cast<uint8_t>(lead))) build_row(forth, static_cast<uint8_t>(lead));
  build_bits();
  build_reverse(back);
  // ASCII controls are their own one-byte codes (Tab, Escape, Enter typed as characters).
  for (char32_t c = 1; c < 0x20; ++c) tables.reverse[c] = static_cast<uint16_t>(c);
  tables.reverse[0x7F] = 0x7F;
  // The JIS forms input methods send, as the code page 932 characters users mean.
  static const struct { char32_t c; uint16_t code; } jis_forms[] = {
      {0x301C, 0x8160}, {0x2016, 0x8161}, {0x2212, 0x817C}, {0x00A2, 0x8191},
      {0x00A3, 0x8192}, {0x00AC, 0x81CA}, {0x2014, 0x815C},
  };
  for (const auto& f : jis_forms)
    if (tables.reverse[f.c] == 0) tables.reverse[f.c] = f.code;
  iconv_close(forth);
  iconv_close(back);
  return true;
}

// Writes `count` values as a braced initializer followed by `end` (";" or ","), sixteen to a
// line; a zero as "0", the rest in hexadecimal.
template <typename T>
void write_array(std::FILE* out, const T* values, size_t count, const char* end) {
  std::fputs("{\n", out);
  for (size_t i = 0; i < count; ++i) {
    if (values[i] == 0) std::fputs("0,", out);
    else std::fprintf(out, "0x%llX,", static_cast<unsigned long long>(values[i]));
    if (i % 16 == 15 || i + 1 == count) std::fputc('\n', out);
  }
  std::fprintf(out, "}%s\n", end);
}

bool write_tables(std::FILE* out) {
  std::fputs("// The code page 932 tables of text/cp932.cpp, written by text/gen/cp932_gen from glibc iconv\n"
             "// \"CP932\" at build time; not edited by hand.\n",
             out);
  std::fputs("constexpr char32_t CP932_SINGLE[256] = ", out);
  write_array(out, tables.single, 256, ";");
  std::fputs("constexpr char32_t CP932_PAIR[CP932_LEAD_COUNT][256] = {\n", out);
  for (int row = 0; row < CP932_LEAD_COUNT; ++row) write_array(out, tables.pair[row], 256, ",");
  std::fputs("};\n", out);
  std::fputs("constexpr uint16_t CP932_REVERSE[65536] = ", out);
  write_array(out, tables.reverse, 65536, ";");
  std::fputs("constexpr cp932_char_bits CP932_BITS = {\n", out);
  write_array(out, tables.bits.single, sizeof tables.bits.single / sizeof(uint64_t), ",");
  write_array(out, tables.bits.pairs, sizeof tables.bits.pairs / sizeof(uint64_t), ",");
  std::fputs("};\n", out);
  return std::ferror(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: cp932_gen OUTPUT\n", stderr);
    return 1;
  }
  if (!build_tables()) {
    std::fputs("cp932_gen: iconv has no CP932 (glibc's gconv modules are needed to build)\n", stderr);
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr || !write_tables(out) || std::fclose(out) != 0) {
    std::fprintf(stderr, "cp932_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
