// UTF-8 both ways: every scalar value encodes to the form the strict decoder gives back.
#include <gtest/gtest.h>

#include "text/utf8.h"

namespace {

TEST(Utf8, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char bytes[4];
    size_t n = utf8_encode(c, bytes);
    ASSERT_EQ(n, c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u) << std::hex << static_cast<uint32_t>(c);
    utf8_decoder d;
    char32_t out = 0;
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(utf8_step(&d, static_cast<uint8_t>(bytes[i]), &out), i + 1 < n ? UTF8_MORE : UTF8_CHAR)
          << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(static_cast<uint32_t>(out), static_cast<uint32_t>(c));
  }
}

}  // namespace
