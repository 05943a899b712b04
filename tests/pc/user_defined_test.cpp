// The user-defined area of code page 932 (0xF040-0xF9FC, private-use U+E000-U+E757): one
// character both ways, shown over its two cells whatever the terminal can draw, and typed
// as its two keys.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "text/cp932.h"
#include "pc/keyboard.h"
#include "text/render.h"

namespace {

std::string hex(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

// The glyphs of a row of `bytes`, each cell with its own attribute (0x10 + its column).
std::vector<render_glyph> render(const std::string& bytes) {
  std::vector<uint8_t> cells;
  for (size_t i = 0; i < bytes.size(); ++i) {
    cells.push_back(static_cast<uint8_t>(bytes[i]));
    cells.push_back(static_cast<uint8_t>(0x10 + i));
  }
  std::vector<render_glyph> out(bytes.size());
  render_row(cells.data(), static_cast<int>(bytes.size()), out.data());
  return out;
}

// Every code of the area, in order, is the next private-use character, and back.
TEST(UserDefined, EveryCodeBothWays) {
  char32_t want = 0xE000;
  for (int lead = 0xF0; lead <= 0xF9; ++lead)
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!cp932_is_trail(static_cast<uint8_t>(trail))) continue;
      int code = lead << 8 | trail;
      ASSERT_EQ(cp932_double(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)), want) << hex(code);
      ASSERT_EQ(cp932_from_unicode(want), code) << hex(static_cast<int>(want));
      ++want;
    }
  EXPECT_EQ(want, 0xE758u);
  // Just past the area, and the private-use bytes of other vendors, have no code.
  for (char32_t c : {0xDFFFu, 0xE758u, 0xF8F0u, 0xF8F3u}) EXPECT_EQ(cp932_from_unicode(c), 0) << hex(static_cast<int>(c));
}

TEST(UserDefined, OneCharacterOverTwoCells) {
  // Under C.UTF-8 the terminal draws private use one column wide: the character, then a
  // blank in the trail's cell with the character's attribute.
  std::vector<render_glyph> g = render("a\xF0\x40" "b\xF9\xFC");
  ASSERT_EQ(g.size(), 6u);
  const render_glyph want[] = {{U'a', 0x10, 1}, {0xE000, 0x11, 1}, {U' ', 0x11, 1},
                               {U'b', 0x13, 1}, {0xE757, 0x14, 1}, {U' ', 0x14, 1}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(g[i].ch, want[i].ch) << i;
    EXPECT_EQ(g[i].attr, want[i].attr) << i;
    EXPECT_EQ(g[i].width, want[i].width) << i;
  }
  // Without a valid trail the lead byte is a substitute of its own, as any lead byte is.
  g = render("\xF0\x7F\xF0");
  EXPECT_EQ(g[0].ch, 0xFFFDu);
  EXPECT_EQ(g[1].ch, 0x2421u);
  EXPECT_EQ(g[2].ch, 0xFFFDu);
}

// Sets LC_CTYPE for the scope (the widths learnt under the other one forgotten both ways).
struct ctype_scope {
  explicit ctype_scope(const char* name) {
    std::setlocale(LC_CTYPE, name);
    render_reset_widths();
  }
  ~ctype_scope() {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    render_reset_widths();
  }
};

// A terminal that cannot draw the character (wcwidth -1, as in the C locale) gets ONE
// substitute over both cells: never a lead substitute and the trail as a character.
TEST(UserDefined, UndrawableIsOneSubstituteOverBothCells) {
  ctype_scope c_locale("C");
  for (const char* bytes : {"\xF0\x40", "\xF0\x7C", "\x93\xE4"}) {
    std::vector<render_glyph> g = render(bytes);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].ch, 0xFFFDu) << bytes;
    EXPECT_EQ(g[0].width, 1) << bytes;
    EXPECT_EQ(g[1].ch, U' ') << bytes;
    EXPECT_EQ(g[1].width, 1) << bytes;
    EXPECT_EQ(g[1].attr, g[0].attr) << bytes;
  }
}

TEST(UserDefined, TypedCharacterIsItsTwoKeys) {
  struct typed {
    std::string utf8;
    std::vector<pc_key> keys;
  };
  const typed cases[] = {
      {"\xEE\x80\x80", {0xF0, 0x40}},        // U+E000
      {"\xEE\x9D\x97", {0xF9, 0xFC}},        // U+E757
      {"\xEE\x9D\x98" "a", {'a'}},           // U+E758: no code, dropped
      {"\xEF\xA3\xB0" "a", {'a'}},           // U+F8F0: no code, dropped
  };
  for (const typed& t : cases) {
    keyboard_reset();
    keyboard_feed_bytes(t.utf8.data(), t.utf8.size());
    std::vector<pc_key> keys;
    pc_key key = 0;
    while (bios_key_peek(&key)) keys.push_back(bios_key_read());
    EXPECT_EQ(keys, t.keys) << t.utf8;
  }
  keyboard_reset();
}

}  // namespace
