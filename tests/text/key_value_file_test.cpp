// Reading a configuration file once: the part of a long file that is read (whole lines
// only), and what is said about a file that is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_config.h"
#include "text/key_value_file.h"

namespace {

TEST(KeyValueFile, ALongFileIsReadUpToItsLastWholeLineWithinTheLimit) {
  struct cut_case {
    const char* name;
    std::string text;
    size_t limit;
    std::string kept;
    bool said;  // the "longer than" message
  };
  const cut_case cases[] = {
      {"shorter than the limit", "a = 1\nb = 2", 64, "a = 1\nb = 2", false},
      {"exactly the limit, no line end", "a = 1\nb = 2", 11, "a = 1\nb = 2", false},
      {"the limit cuts the last line", "a = 1\nb = 20\n", 11, "a = 1\n", true},
      {"the limit falls after a line end", "a = 1\nb = 2\n", 6, "a = 1\n", true},
      {"no line end within the limit", std::string(100, 'x') + "\na = 1\n", 50, "", true},
      // A last line whose text fits is whole: only its line end lies past the limit.
      {"the last line end just past the limit", "a = 1\nb = 2\n", 11, "a = 1\nb = 2", false},
      {"the last CRLF just past the limit", "a = 1\r\nb = 2\r\n", 12, "a = 1\r\nb = 2", false},
      {"the limit between the last CR and LF", "a = 1\r\nb = 2\r\n", 13, "a = 1\r\nb = 2\r", false},
      {"a line end just past the limit, more after", "a = 1\nb = 2\nc = 3\n", 11, "a = 1\nb = 2", true},
      {"a CRLF just past the limit, more after", "a = 1\r\nb = 2\r\nc = 3\r\n", 12, "a = 1\r\nb = 2", true},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("f.conf", c.text);
    const std::string path = dir.file("f.conf");
    key_value_file file;
    testing::internal::CaptureStderr();
    key_value_file_result result = key_value_file_read(path.c_str(), c.limit, KEY_VALUE_ABSENCE_QUIET, &file);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, KEY_VALUE_FILE_READ);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.bytes), file.count), c.kept);
    EXPECT_EQ(err, c.said ? path + ": longer than " + std::to_string(c.limit) + " bytes; the rest is ignored\n" : "");
    key_value_file_free(&file);
  }
}

// A file is read to its end, not to the size the system gives: /proc's files say 0.
TEST(KeyValueFile, AFileOfSizeZeroWithTextIsReadToItsEnd) {
  key_value_file file;
  testing::internal::CaptureStderr();
  ASSERT_EQ(key_value_file_read("/proc/self/status", 1u << 20, KEY_VALUE_ABSENCE_SAID, &file), KEY_VALUE_FILE_READ);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string text(reinterpret_cast<const char*>(file.bytes), file.count);
  EXPECT_EQ(text.rfind("Name:", 0), 0u) << text;
  EXPECT_NE(text.find("\nPid:"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  key_value_file_free(&file);
}

// No file is said only as `absence` asks: a named one always, a link leading nowhere where
// the caller asks for that too.
TEST(KeyValueFile, AMissingFileIsNamedOnlyWhenTheUserNamedIt) {
  ScratchDir dir;
  dir.write("not-a-folder", "");
  std::filesystem::create_symlink("moved.conf", dir.file("dangling.conf"));
  struct absent_case {
    std::string path;
    key_value_absence absence;
    bool said;
  };
  const absent_case cases[] = {
      {dir.file("none.conf"), KEY_VALUE_ABSENCE_QUIET, false},
      {dir.file("none.conf"), KEY_VALUE_ABSENCE_UNLESS_LINK, false},
      {dir.file("none.conf"), KEY_VALUE_ABSENCE_SAID, true},
      {dir.file("not-a-folder/none.conf"), KEY_VALUE_ABSENCE_QUIET, false},
      {dir.file("not-a-folder/none.conf"), KEY_VALUE_ABSENCE_UNLESS_LINK, false},
      {dir.file("not-a-folder/none.conf"), KEY_VALUE_ABSENCE_SAID, true},
      {dir.file("dangling.conf"), KEY_VALUE_ABSENCE_QUIET, false},
      {dir.file("dangling.conf"), KEY_VALUE_ABSENCE_UNLESS_LINK, true},
      {dir.file("dangling.conf"), KEY_VALUE_ABSENCE_SAID, true},
  };
  for (const absent_case& c : cases) {
    SCOPED_TRACE(c.path + " / " + std::to_string(c.absence));
    key_value_file file;
    testing::internal::CaptureStderr();
    key_value_file_result result = key_value_file_read(c.path.c_str(), 1024, c.absence, &file);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.said ? KEY_VALUE_FILE_UNUSABLE : KEY_VALUE_FILE_MISSING);
    EXPECT_EQ(file.bytes, nullptr);
    if (c.said)
      EXPECT_EQ(err.rfind(c.path + ": cannot be read (", 0), 0u) << err;
    else
      EXPECT_EQ(err, "");
  }
}

}  // namespace
