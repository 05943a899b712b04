// The settings file's parser: a table of good and bad lines, the values and origins they
// give, and the messages about them; and every value of every key read back as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/keys.h"
#include "settings/parse.h"

namespace {

using namespace std::string_literals;

// Runs the parser over `text` and returns the messages it reported, in the order they came; an
// empty vector means that no line was complained about. Values and origins go straight into the
// caller's two objects, so a test that wants defaults underneath passes freshly constructed ones.
// The text is handed over with its length and not as a C string, so a NUL byte in the middle of a
// line reaches the parser like any other byte.
std::vector<std::string> parse(settings_values* values, settings_origin* origin, std::string_view text) {
  std::vector<std::string> messages;
  // The callback captures nothing, so it converts to a plain function pointer; the vector travels
  // through the `void*` context instead. The file name given here is the prefix of every expected
  // message, as in "varnel.conf:2: ...".
  settings_parse(
      values, origin, "varnel.conf", reinterpret_cast<const uint8_t*>(text.data()), text.size(),
      [](void* context, const char* message) { static_cast<std::vector<std::string>*>(context)->push_back(message); },
      &messages);
  return messages;
}

// Every field, so that a key setting another key's field shows.
void expect_values(const settings_values& got, const settings_values& want) {
  // The comparison is written out field by field, so a field added to settings_values goes
  // unchecked until it gets a line here. EXPECT rather than ASSERT lets one run report all the
  // fields that differ.
  EXPECT_EQ(got.timestamps, want.timestamps);
  EXPECT_EQ(got.scrollback, want.scrollback);
  EXPECT_EQ(got.highlight, want.highlight);
  EXPECT_EQ(got.bell, want.bell);
  EXPECT_EQ(got.colours, want.colours);
  EXPECT_EQ(got.marker, want.marker);
  EXPECT_EQ(got.editing, want.editing);
  EXPECT_EQ(got.recall, want.recall);
  EXPECT_EQ(got.complete, want.complete);
  EXPECT_EQ(got.resize, want.resize);
  EXPECT_EQ(got.on_loss, want.on_loss);
  EXPECT_EQ(got.reconnect, want.reconnect);
  EXPECT_EQ(got.paste, want.paste);
}

// Starts from a default-constructed settings_values and lets `change` alter it, so a table row
// states only what its text should change. It takes a function pointer, so the lambdas passed in
// cannot capture anything.
settings_values with(void (*change)(settings_values*)) {
  settings_values v;
  change(&v);
  return v;
}

// The origin line of each key by name; keys not named have none.
std::vector<unsigned long> origins(std::initializer_list<std::pair<const char*, unsigned long>> named) {
  // One slot for each key, in the order of the key table, with 0 standing for "set by no line";
  // real line numbers start at 1. For example, `origins({{"bell", 2}})` gives 2 at the index of
  // bell and 0 everywhere else.
  std::vector<unsigned long> lines(SETTINGS_KEY_COUNT, 0);
  for (const auto& [name, line] : named) {
    int i = settings_key_find(key_value_of(name));
    EXPECT_GE(i, 0) << name;
    // EXPECT_GE records a failure but does not leave the function, and ASSERT cannot be used in
    // one that returns a value. Without this check a misspelt name in the table would turn a
    // negative index into a huge size_t and write outside the vector.
    if (i >= 0) lines[static_cast<size_t>(i)] = line;
  }
  return lines;
}

// One row of the table: an input and everything the parser must produce from it. The three results
// are checked together, so a row for a rejected line also proves that the line left values and
// origins alone.
struct parse_case {
  const char* name;
  // A std::string, so that a row can hold NUL bytes (through the `s` literal suffix) or be put
  // together at run time from the 1 MB filler.
  std::string text;
  settings_values values;
  std::vector<unsigned long> origin;
  // The full text of each message, in the order of the lines that cause them.
  std::vector<std::string> messages;
};

TEST(SettingsParse, LinesValuesOriginsAndMessages) {
  // 1 << 20 is 1,048,576 bytes. The last row uses it once as a value and once as a key; in both
  // messages only the first 48 characters are expected, followed by "...".
  const std::string big(1 << 20, 'x');
  const parse_case cases[] = {
      {"empty", "", {}, origins({}), {}},
      {"every key, each to a value not its default",
       "timestamps = on\nscrollback = 10000\nhighlight = on\nbell = all\ncolours = on\nmarker = on\n"
       "editing = on\nrecall = 1000\ncomplete = on\nresize = relayout\non_loss = hold\nreconnect = 100\n"
       "paste = ask\n",
       with([](settings_values* v) {
         *v = settings_values{.timestamps = true,
                              .scrollback = 10000,
                              .highlight = true,
                              .bell = BELL_ALL,
                              .colours = true,
                              .marker = true,
                              .editing = true,
                              .recall = 1000,
                              .complete = true,
                              .resize = RESIZE_RELAYOUT,
                              .on_loss = ON_LOSS_HOLD,
                              .reconnect = 100,
                              .paste = PASTE_ASK};
       }),
       origins({{"timestamps", 1},
                {"scrollback", 2},
                {"highlight", 3},
                {"bell", 4},
                {"colours", 5},
                {"marker", 6},
                {"editing", 7},
                {"recall", 8},
                {"complete", 9},
                {"resize", 10},
                {"on_loss", 11},
                {"reconnect", 12},
                {"paste", 13}}),
       {}},
      {"defaults written out count as set",
       "timestamps = off\nscrollback = 50\nbell = off\n",
       {},
       origins({{"timestamps", 1}, {"scrollback", 2}, {"bell", 3}}),
       {}},
      {"keys and words in any case, blanks optional",
       "TimeStamps=ON\n\tBELL =\tMention \nResize= RELAYOUT\n",
       with([](settings_values* v) {
         v->timestamps = true;
         v->bell = BELL_MENTION;
         v->resize = RESIZE_RELAYOUT;
       }),
       origins({{"timestamps", 1}, {"bell", 2}, {"resize", 3}}),
       {}},
      {"comments, blank lines, CRLF, a byte order mark, no last line end",
       "\xEF\xBB\xBF# settings\r\n\r\n; more\r\n   \r\nmarker = on # the marker\r\nrecall = 7; seven\r\npaste=ask",
       with([](settings_values* v) {
         v->marker = true;
         // The ";" ends the value even with no blank before it, so "7; seven" reads as 7.
         v->recall = 7;
         v->paste = PASTE_ASK;
       }),
       origins({{"marker", 5}, {"recall", 6}, {"paste", 7}}),
       {}},
      {"range ends and leading zeros",
       "scrollback = 50\nscrollback = 0010000\nrecall = 0\nreconnect = 000\n",
       with([](settings_values* v) { v->scrollback = 10000; }),
       origins({{"scrollback", 2}, {"recall", 3}, {"reconnect", 4}}),
       {}},
      {"the later of two lines wins",
       "bell = all\nbell = mention\n",
       with([](settings_values* v) { v->bell = BELL_MENTION; }),
       origins({{"bell", 2}}),
       {}},
      {"an unknown key",
       "# mine\ncolors = on\ntimestamp = on\n",
       {},
       origins({}),
       {"varnel.conf:2: colors: no such setting; ignored", "varnel.conf:3: timestamp: no such setting; ignored"}},
      {"on and off misspelt",
       "timestamps = yes\nhighlight = 1\ncolours = onn\nmarker = \"on\"\n",
       {},
       origins({}),
       {"varnel.conf:1: timestamps: \"yes\" is not off or on; using off",
        "varnel.conf:2: highlight: \"1\" is not off or on; using off",
        "varnel.conf:3: colours: \"onn\" is not off or on; using off",
        "varnel.conf:4: marker: \"\\x22on\\x22\" is not off or on; using off"}},
      {"words of another key",
       "bell = on\nresize = hold\non_loss = keep\npaste = all\n",
       {},
       origins({}),
       {"varnel.conf:1: bell: \"on\" is not off, mention or all; using off",
        "varnel.conf:2: resize: \"hold\" is not keep or relayout; using keep",
        "varnel.conf:3: on_loss: \"keep\" is not exit or hold; using exit",
        "varnel.conf:4: paste: \"all\" is not send or ask; using send"}},
      {"numbers out of range or not numbers",
       "scrollback = lots\nscrollback = 49\nscrollback = 10001\nrecall = -1\nrecall = +5\nreconnect = 101\n"
       "reconnect = 5.0\nrecall = 1 000\nscrollback = 99999999999999999999\n",
       {},
       origins({}),
       {"varnel.conf:1: scrollback: \"lots\" is not a number from 50 to 10000; using 50",
        "varnel.conf:2: scrollback: \"49\" is not a number from 50 to 10000; using 50",
        "varnel.conf:3: scrollback: \"10001\" is not a number from 50 to 10000; using 50",
        "varnel.conf:4: recall: \"-1\" is not a number from 0 to 1000; using 0",
        "varnel.conf:5: recall: \"+5\" is not a number from 0 to 1000; using 0",
        "varnel.conf:6: reconnect: \"101\" is not a number from 0 to 100; using 0",
        "varnel.conf:7: reconnect: \"5.0\" is not a number from 0 to 100; using 0",
        "varnel.conf:8: recall: \"1 000\" is not a number from 0 to 1000; using 0",
        "varnel.conf:9: scrollback: \"99999999999999999999\" is not a number from 50 to 10000; using 50"}},
      {"a bad value keeps the value before it, and its origin",
       "scrollback = 2000\nscrollback = 20000\nbell = all\nbell = x\n",
       with([](settings_values* v) {
         v->scrollback = 2000;
         v->bell = BELL_ALL;
       }),
       origins({{"scrollback", 1}, {"bell", 3}}),
       {"varnel.conf:2: scrollback: \"20000\" is not a number from 50 to 10000; using 2000",
        "varnel.conf:4: bell: \"x\" is not off, mention or all; using all"}},
      {"empty values",
       "timestamps =\nscrollback=\n",
       {},
       origins({}),
       {"varnel.conf:1: timestamps: \"\" is not off or on; using off",
        "varnel.conf:2: scrollback: \"\" is not a number from 50 to 10000; using 50"}},
      {"lines that are no key = value",
       "timestamps on\n= on\n  =\n",
       {},
       origins({}),
       {"varnel.conf:1: \"timestamps on\": not a KEY = VALUE line; ignored",
        "varnel.conf:2: no key before \"=\"; ignored", "varnel.conf:3: no key before \"=\"; ignored"}},
      {"a second = is part of the value",
       "bell = = all\n",
       {},
       origins({}),
       {"varnel.conf:1: bell: \"= all\" is not off, mention or all; using off"}},
      {"NUL bytes and control bytes are shown escaped",
       "time\0stamps = on\nbell = all\0\nrecall = \x1b[2J\\\n"s,
       {},
       origins({}),
       {"varnel.conf:1: time\\x00stamps: no such setting; ignored",
        "varnel.conf:2: bell: \"all\\x00\" is not off, mention or all; using off",
        "varnel.conf:3: recall: \"\\x1B[2J\\x5C\" is not a number from 0 to 1000; using 0"}},
      {"code page 932 and UTF-8 bytes are shown escaped",
       "bell = \x83\x41\nmarker = \xe3\x82\xa2\n",
       {},
       origins({}),
       {"varnel.conf:1: bell: \"\\x83A\" is not off, mention or all; using off",
        "varnel.conf:2: marker: \"\\xE3\\x82\\xA2\" is not off or on; using off"}},
      {"percent signs are text",
       "%n%s = on\nbell = %s%n\n",
       {},
       origins({}),
       {"varnel.conf:1: %n%s: no such setting; ignored",
        "varnel.conf:2: bell: \"%s%n\" is not off, mention or all; using off"}},
      {"a 1 MB line is quoted in part, and the next line still counts",
       "bell = " + big + "\n" + big + " = on\nbell = all\n",
       with([](settings_values* v) { v->bell = BELL_ALL; }),
       origins({{"bell", 3}}),
       {"varnel.conf:1: bell: \"" + std::string(48, 'x') + "...\" is not off, mention or all; using off",
        "varnel.conf:2: " + std::string(48, 'x') + "...: no such setting; ignored"}},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Constructed anew for each row, so nothing set by one row can hide a failure in the next, and
    // rows that expect `{}` really start from the defaults.
    settings_values values;
    settings_origin origin;
    std::vector<std::string> messages = parse(&values, &origin, c.text);
    expect_values(values, c.values);
    // Copied from the array into a vector so that the whole list is compared element by element
    // and printed on failure.
    EXPECT_EQ(std::vector<unsigned long>(origin.line, origin.line + SETTINGS_KEY_COUNT), c.origin);
    // Exact equality also catches a surplus message, a missing one or a changed order.
    EXPECT_EQ(messages, c.messages);
  }
}

// Each value of each key, written as settings_key_text spells it, reads back as itself and
// changes that key's field alone: the table's words, ranges and fields agree.
TEST(SettingsParse, EveryValueOfEveryKeyReadsBackAsWritten) {
  for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
    const settings_key& key = SETTINGS_KEYS[i];
    SCOPED_TRACE(key.name);
    // The name must lead back to its own index. Two keys with the same name would fail here, since
    // the lookup can return only one of the two positions.
    EXPECT_EQ(settings_key_find(key_value_of(key.name)), static_cast<int>(i));
    EXPECT_GE(settings_key_default(key), key.min);
    EXPECT_LE(settings_key_default(key), key.max);
    // An int counter can step past the largest int16_t, so the loop would end even for a key whose
    // maximum is 32767. The range is walked in full: scrollback, from 50 to 10000, takes 9951
    // parses.
    for (int v = key.min; v <= key.max; ++v) {
      char text[16];
      settings_key_text(key, static_cast<int16_t>(v), text, sizeof text);
      settings_values values;
      settings_origin origin;
      // The empty message list matters most when `v` is the default: a rejected value would leave
      // the same number in place, and only the message would give it away. The line is parsed
      // without a line end.
      EXPECT_EQ(parse(&values, &origin, std::string(key.name) + " = " + text), std::vector<std::string>{}) << text;
      settings_values want;
      // Builds the expectation through the key's own setter. A setter that wrote to the wrong
      // field could make both sides agree, so the getter check and the loop over the other keys
      // below are needed as well.
      key.set(&want, static_cast<int16_t>(v));
      EXPECT_EQ(key.get(values), v) << text;
      expect_values(values, want);
      for (size_t other = 0; other < SETTINGS_KEY_COUNT; ++other) {
        // The key under test is skipped, since its value is meant to leave the default; every
        // other key must still read as its own default.
        if (other == i) continue;
        EXPECT_EQ(SETTINGS_KEYS[other].get(values), settings_key_default(SETTINGS_KEYS[other]))
            << text << " changed " << SETTINGS_KEYS[other].name;
      }
    }
  }
}

}  // namespace
