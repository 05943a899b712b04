// The line reader both configuration files share: how a text splits into lines and pairs,
// what it reports, and how keys and values are quoted and numbers read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/key_value.h"

namespace {

using namespace std::string_literals;

// The tests here feed literal texts to the line reader, the quoting function and the number
// parser, and compare what comes back with tables of expected results. The reader reports through
// two callbacks, so this record gathers their output as plain strings: pairs go in one list and
// messages in the other. Order is therefore checked within each list, but not between a pair and a
// message.
struct reading {
  std::vector<std::string> pairs;  // "<line>:<key>=<value>" as handed on
  std::vector<std::string> messages;
};

reading read(std::string_view text) {
  reading r;
  // The lambdas capture nothing and reach the record only through the pointer passed after each of
  // them, so both pointers must be &r.
  key_value_read(
      "my.cfg", reinterpret_cast<const uint8_t*>(text.data()), text.size(),
      [](void* parser, const key_value_text* t, key_value_span key, key_value_span value) {
        // The strings are built from pointer and length, so a NUL inside a key or value survives
        // into the comparison.
        static_cast<reading*>(parser)->pairs.push_back(std::to_string(t->line) + ":" +
                                                       std::string(reinterpret_cast<const char*>(key.p), key.n) + "=" +
                                                       std::string(reinterpret_cast<const char*>(value.p), value.n));
      },
      &r, [](void* context, const char* message) { static_cast<reading*>(context)->messages.push_back(message); }, &r);
  return r;
}

TEST(KeyValue, LinesPairsAndMessages) {
  struct read_case {
    const char* name;
    std::string text;
    std::vector<std::string> pairs;
    std::vector<std::string> messages;
  };
  const read_case cases[] = {
      {"empty", "", {}, {}},
      {"LF, CRLF and a last line without one", "a = 1\nb = 2\r\nc = 3", {"1:a=1", "2:b=2", "3:c=3"}, {}},
      {"blanks around the key, the = and the value", " \t a\t=\t1 \v\f\r\n", {"1:a=1"}, {}},
      {"no blanks at all", "a=1\n", {"1:a=1"}, {}},
      {"a byte order mark at the start only",
       "\xEF\xBB\xBF"
       "a = 1\n\xEF\xBB\xBF"
       "b = 2\n",
       {"1:a=1",
        "2:\xEF\xBB\xBF"
        "b=2"},
       {}},
      {"comments from # or ; to the end, blank lines",
       "# x = 1\n; y = 2\n\n  \r\na = 1 # one\nb = 2;two\n",
       {"5:a=1", "6:b=2"},
       {}},
      {"split at the first =", "a = b = c\n", {"1:a=b = c"}, {}},
      {"an empty value is handed on", "a =\n", {"1:a="}, {}},
      {"a bare CR is no line end", "a = 1\rb = 2\n", {"1:a=1\rb = 2"}, {}},
      {"a line without =, and one without a key",
       "just words\n = 5\n=\n",
       {},
       {"my.cfg:1: \"just words\": not a KEY = VALUE line; ignored", "my.cfg:2: no key before \"=\"; ignored",
        "my.cfg:3: no key before \"=\"; ignored"}},
      {"a comment hides the =", "a # = 1\n", {}, {"my.cfg:1: \"a\": not a KEY = VALUE line; ignored"}},
      {"NUL bytes are bytes of the line", "a\0b = 1\0\n"s, {"1:a\0b=1\0"s}, {}},
      {"line numbers count every line",
       "\n\n\nz = 9\nno\n",
       {"4:z=9"},
       {"my.cfg:5: \"no\": not a KEY = VALUE line; ignored"}},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    reading r = read(c.text);
    EXPECT_EQ(r.pairs, c.pairs);
    EXPECT_EQ(r.messages, c.messages);
  }
}

TEST(KeyValue, QuotedSafelyAndCut) {
  struct show_case {
    std::string in;
    size_t limit;
    std::string out;
  };
  // The limit counts input bytes, not characters shown: three \xff bytes with limit 2 give two
  // four-character escapes and then "...". Quotes and backslashes are escaped too, so they can't
  // be mistaken for the quoting around the text.
  const show_case cases[] = {
      {"plain text 1.2", 48, "plain text 1.2"},
      {"\"q\" \\", 48, "\\x22q\\x22 \\x5C"},
      {"\x1b[2J\x07\x7f", 48, "\\x1B[2J\\x07\\x7F"},
      {"\x83\x41\xe3\x82\xa2", 48, "\\x83A\\xE3\\x82\\xA2"},  // neither code page 932 nor UTF-8 raw
      {"a\0b"s, 48, "a\\x00b"},
      {"abcdef", 4, "abcd..."},
      {"\xff\xff\xff", 2, "\\xFF\\xFF..."},  // the cut is said even when every byte shown is escaped
      {"%s%n", 48, "%s%n"},
  };
  for (const show_case& c : cases) {
    // Sized for 48, the largest limit in the table; a case with a higher limit needs a bigger
    // buffer. The call passes only the size its own limit calls for, which checks that this size
    // is enough.
    char out[key_value_shown_size(48)];
    key_value_show(key_value_span{reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()}, c.limit, out,
                   key_value_shown_size(c.limit));
    EXPECT_EQ(std::string(out), c.out);
  }
  // A file name is cut at KEY_VALUE_NAME_SHOWN bytes in every message.
  reading r;
  const std::string name(300, 'n');
  // The two bytes "x\n" hold no =, so they yield exactly one message, which carries the shortened
  // name.
  key_value_read(
      name.c_str(), reinterpret_cast<const uint8_t*>("x\n"), 2,
      [](void*, const key_value_text*, key_value_span, key_value_span) {}, nullptr,
      [](void* context, const char* message) { static_cast<reading*>(context)->messages.push_back(message); }, &r);
  EXPECT_EQ(r.messages,
            std::vector<std::string>{std::string(200, 'n') + "...:1: \"x\": not a KEY = VALUE line; ignored"});
}

TEST(KeyValue, Numbers) {
  struct number_case {
    std::string text;
    int32_t max;
    bool ok;
    int32_t value;
  };
  // The maximum is inclusive: with max 10, "10" is accepted and "11" refused. Leading zeros stay
  // decimal, and a number too long for int32_t is refused instead of wrapping.
  const number_case cases[] = {
      {"0", 10, true, 0},         {"10", 10, true, 10},
      {"007", 10, true, 7},       {"11", 10, false, 0},
      {"", 10, false, 0},         {"-1", 10, false, 0},
      {"+1", 10, false, 0},       {"1 0", 10, false, 0},
      {"1.0", 10, false, 0},      {"32767", 32767, true, 32767},
      {"32768", 32767, false, 0}, {"99999999999999999999999", 32767, false, 0},
      {"0x10", 32767, false, 0},
  };
  for (const number_case& c : cases) {
    SCOPED_TRACE(c.text);
    // No accepted case yields -5, so any write on a refusal, even of 0, shows up.
    int32_t value = -5;
    bool ok =
        key_value_number(key_value_span{reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()}, c.max, &value);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -5);  // unchanged when refused
  }
}

}  // namespace
