// The example settings file, the manual page and the README against the table of keys:
// every key present, every value valid, the example's comments and values the table's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "settings/keys.h"
#include "settings/parse.h"

namespace {

std::string source_file(const char* path) {
  std::ifstream in(std::string(VARNEL_SOURCE_DIR) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string choices(const settings_key& key) {
  char out[64];
  settings_key_choices(key, out, sizeof out);
  return out;
}

std::string text_of(const settings_key& key, int16_t value) {
  char out[16];
  settings_key_text(key, value, out, sizeof out);
  return out;
}

// The part of `text` from the line `heading` to the next line beginning with `next`.
std::string section(const std::string& text, const std::string& heading, const std::string& next) {
  size_t at = text.find("\n" + heading + "\n");
  if (at == std::string::npos) return "";
  size_t end = text.find("\n" + next, at + heading.size() + 2);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Read as the program reads it, the example sets every key once, to its recommended value,
// under the comment the table gives it, without a message.
TEST(SettingsExample, SetsEveryKeyToItsRecommendedValueUnderItsComment) {
  const std::string example = source_file("doc/varnel.conf.example");
  ASSERT_FALSE(example.empty());
  settings_values values;
  settings_origin origin;
  std::vector<std::string> messages;
  settings_parse(
      &values, &origin, "varnel.conf.example", reinterpret_cast<const uint8_t*>(example.data()), example.size(),
      [](void* context, const char* message) { static_cast<std::vector<std::string>*>(context)->push_back(message); },
      &messages);
  EXPECT_EQ(messages, std::vector<std::string>{});
  const std::vector<std::string> lines = lines_of(example);
  size_t settings_lines = 0;
  for (const std::string& line : lines) settings_lines += !line.empty() && line[0] != '#';
  EXPECT_EQ(settings_lines, SETTINGS_KEY_COUNT) << "one line for each key, no more";
  for (size_t i = 0; i < SETTINGS_KEY_COUNT; ++i) {
    const settings_key& key = SETTINGS_KEYS[i];
    SCOPED_TRACE(key.name);
    ASSERT_GE(origin.line[i], 2u) << "not set by the example";
    EXPECT_EQ(key.get(values), key.recommended);
    EXPECT_NE(key.recommended, settings_key_default(key)) << "the example turns every setting on";
    const std::string& line = lines[origin.line[i] - 1];
    EXPECT_EQ(line, std::string(key.name) + " = " + text_of(key, key.recommended));
    EXPECT_EQ(lines[origin.line[i] - 2], "# " + std::string(key.comment) + " (" + choices(key) + ")");
  }
}

// The manual page's SETTINGS section names each key with its values and default; the
// README's Settings section shows the example file whole.
TEST(SettingsExample, ManualPageAndReadmeShowEveryKey) {
  const std::string manual = section(source_file("man/varnel.1"), ".SH SETTINGS", ".SH ");
  ASSERT_FALSE(manual.empty()) << "man/varnel.1 has no SETTINGS section";
  for (const settings_key& key : SETTINGS_KEYS) {
    const std::string entry = ".BR " + std::string(key.name) + " \" (" + choices(key) + "; default " +
                              text_of(key, settings_key_default(key)) + ")\"\n";
    EXPECT_NE(manual.find(entry), std::string::npos) << entry;
  }
  const std::string readme = section(source_file("README.md"), "## Settings", "## ");
  ASSERT_FALSE(readme.empty()) << "README.md has no Settings section";
  EXPECT_NE(readme.find("```\n" + source_file("doc/varnel.conf.example") + "```\n"), std::string::npos)
      << "the README does not show doc/varnel.conf.example whole";
}

}  // namespace
