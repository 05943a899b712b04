// WATTCP.CFG: the parser's lines and messages, its survival on random input, and where
// net_init finds the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/config.h"
#include "net/net.h"
#include "tests/net/net_fixture.h"

namespace {

using namespace std::string_literals;

// Tests the configuration reader on two levels: text handed straight to the parser, and real files
// that net_init has to find for itself. The parser tests call parse, which gathers the messages in
// order so that a test can compare the whole list. The file tests lay out directories with
// ScratchConfig, let init_from set the variable and the working directory, then compare the
// captured standard error and net_socket_delay. What net_init reads stays in state shared by the
// process, so a test checks its values before it calls net_init again.
std::vector<std::string> parse(net_config* config, std::string_view text) {
  std::vector<std::string> messages;
  // The length travels with the pointer, so NUL bytes inside the text reach the parser instead of
  // ending it. The lambda captures nothing, which lets it pass as a plain function pointer; the
  // vector reaches it through the context argument.
  net_config_parse(
      config, "WATTCP.CFG", reinterpret_cast<const uint8_t*>(text.data()), text.size(),
      [](void* context, const char* message) { static_cast<std::vector<std::string>*>(context)->push_back(message); },
      &messages);
  return messages;
}

// One text and all that parsing it must leave behind: every value, whether the text sets it or
// not, and the messages.
struct parse_case {
  const char* name;
  // A std::string, since some rows hold NUL bytes or a megabyte of text.
  std::string text;
  int16_t sockdelay;
  // -1 means that no valid DOMAINTO was given; the time is then worked out from SOCKDELAY by
  // net_config_domainto.
  int16_t domainto;
  const char* nameserver;
  bool trace;
  net_trace_mode mode;
  const char* trace_file;
  // Complete and in order: an empty list demands that the parser says nothing, as it does for
  // unknown keys.
  std::vector<std::string> messages;
};

// 1,048,576 bytes without "=", used both as a value and as a whole line; messages quote just the
// first 48 bytes and then "...".
const std::string big_line(1 << 20, 'A');

TEST(ConfigParse, LinesValuesAndMessages) {
  // In the NUL row, \000 takes three octal digits, so "1\0002" is the three bytes '1', NUL, '2',
  // and the s suffix keeps what follows the first NUL. The message shows that value as 1\x002. The
  // key with a NUL in it counts as an unknown key and gives no message. Where a value is refused,
  // the text after "using" names what stays in force: 4 after SOCKDELAY = 4 and then -1, but 30
  // when nothing valid came before.
  const parse_case cases[] = {
      {"empty", "", 30, -1, "", false, NET_TRACE_ALL, "WATTCP.DBG", {}},
      {"honoured keys",
       "SOCKDELAY = 10\nDOMAINTO=3\nNAMESERVER =127.0.0.1\nDEBUG.PROTO= TCP\nDEBUG.MODE = HEADERS\n"
       "DEBUG.FILE = /tmp/x.dbg\n",
       10, 3, "127.0.0.1", true, NET_TRACE_HEADERS, "/tmp/x.dbg", {}},
      {"keys ignore case, blanks and tabs", "\tsockDelay\t=\t7  \n  Debug.Proto = 1\ndebug.mode=dump\n", 7, -1, "",
       true, NET_TRACE_ALL, "WATTCP.DBG", {}},
      {"comments and blank lines", "# a comment\n; another\n\n   \nSOCKDELAY = 5 # five\nDOMAINTO = 6; six\n", 5, 6,
       "", false, NET_TRACE_ALL, "WATTCP.DBG", {}},
      {"CRLF line ends and a byte order mark", "\xEF\xBB\xBFSOCKDELAY = 9\r\nDEBUG.PROTO = ALL\r\n", 9, -1, "", true,
       NET_TRACE_ALL, "WATTCP.DBG", {}},
      {"no line end after the last line", "SOCKDELAY = 12", 12, -1, "", false, NET_TRACE_ALL, "WATTCP.DBG", {}},
      {"keys only a PC needs and unknown keys",
       "MY_IP = 10.0.0.2\nNETMASK = 255.255.255.0\nGATEWAY = 10.0.0.1\nHOSTNAME = pc\nDOMAINSLIST = a.b\n"
       "BOOTP = 1.2.3.4\nWHATEVER = x\n",
       30, -1, "", false, NET_TRACE_ALL, "WATTCP.DBG", {}},
      {"the last of two equal keys wins", "SOCKDELAY = 1\nsockdelay = 2\nDEBUG.PROTO = TCP\nDEBUG.PROTO = NONE\n", 2,
       -1, "", false, NET_TRACE_ALL, "WATTCP.DBG", {}},
      {"trace switched off by its off values", "DEBUG.PROTO = 0\n", 30, -1, "", false, NET_TRACE_ALL, "WATTCP.DBG",
       {}},
      {"SOCKDELAY 0 and the largest value", "SOCKDELAY = 0\nDOMAINTO = 32767\n", 0, 32767, "", false, NET_TRACE_ALL,
       "WATTCP.DBG", {}},
      {"a number that is not one", "# cfg\n\nSOCKDELAY = abc\n", 30, -1, "", false, NET_TRACE_ALL, "WATTCP.DBG",
       {"WATTCP.CFG:3: SOCKDELAY: \"abc\" is not a number of seconds (0-32767); using 30"}},
      {"a malformed value keeps the value before it", "SOCKDELAY = 4\nSOCKDELAY = -1\n", 4, -1, "", false,
       NET_TRACE_ALL, "WATTCP.DBG",
       {"WATTCP.CFG:2: SOCKDELAY: \"-1\" is not a number of seconds (0-32767); using 4"}},
      {"overflow", "DOMAINTO = 32768\nsockdelay = 99999999999999999999999\n", 30, -1, "", false, NET_TRACE_ALL,
       "WATTCP.DBG",
       {"WATTCP.CFG:1: DOMAINTO: \"32768\" is not a number of seconds (0-32767); using 4 x SOCKDELAY",
        "WATTCP.CFG:2: sockdelay: \"99999999999999999999999\" is not a number of seconds (0-32767); using 30"}},
      {"an empty value", "SOCKDELAY =\n", 30, -1, "", false, NET_TRACE_ALL, "WATTCP.DBG",
       {"WATTCP.CFG:1: SOCKDELAY: \"\" is not a number of seconds (0-32767); using 30"}},
      {"a line without =", "SOCKDELAY 5\n", 30, -1, "", false, NET_TRACE_ALL, "WATTCP.DBG",
       {"WATTCP.CFG:1: \"SOCKDELAY 5\": not a KEY = VALUE line; ignored"}},
      {"an empty key", "= 5\n", 30, -1, "", false, NET_TRACE_ALL, "WATTCP.DBG",
       {"WATTCP.CFG:1: no key before \"=\"; ignored"}},
      {"a bad name server", "NAMESERVER = 1.2.3\nNAMESERVER = 1.2.3.256\nNAMESERVER = 0.0.0.0\n", 30, -1, "", false,
       NET_TRACE_ALL, "WATTCP.DBG",
       {"WATTCP.CFG:1: NAMESERVER: \"1.2.3\" is not a dotted IPv4 address; ignored",
        "WATTCP.CFG:2: NAMESERVER: \"1.2.3.256\" is not a dotted IPv4 address; ignored",
        "WATTCP.CFG:3: NAMESERVER: \"0.0.0.0\" is not a dotted IPv4 address; ignored"}},
      {"a bad trace mode and file", "DEBUG.MODE = LOUD\nDEBUG.FILE =\n", 30, -1, "", false, NET_TRACE_ALL,
       "WATTCP.DBG",
       {"WATTCP.CFG:1: DEBUG.MODE: \"LOUD\" is not HEADERS, ALL or DUMP; using ALL",
        "WATTCP.CFG:2: DEBUG.FILE: \"\" is not a usable file name (1-255 bytes); using WATTCP.DBG"}},
      {"NUL bytes", "SOCKDELAY = 1\0002\nSOC\0KDELAY = 3\nDEBUG.FILE = a\0b\n"s, 30, -1, "", false,
       NET_TRACE_ALL, "WATTCP.DBG",
       {"WATTCP.CFG:1: SOCKDELAY: \"1\\x002\" is not a number of seconds (0-32767); using 30",
        "WATTCP.CFG:3: DEBUG.FILE: \"a\\x00b\" is not a usable file name (1-255 bytes); using WATTCP.DBG"}},
      {"percent signs are text", "SOCKDELAY = %s%n%x\n%n%s = 1\n", 30, -1, "", false, NET_TRACE_ALL, "WATTCP.DBG",
       {"WATTCP.CFG:1: SOCKDELAY: \"%s%n%x\" is not a number of seconds (0-32767); using 30"}},
      {"control bytes are shown escaped", "SOCKDELAY = \x1b[2J\"\\\n", 30, -1, "", false, NET_TRACE_ALL,
       "WATTCP.DBG",
       {"WATTCP.CFG:1: SOCKDELAY: \"\\x1B[2J\\x22\\x5C\" is not a number of seconds (0-32767); using 30"}},
      {"a 1 MB line", "SOCKDELAY = " + big_line + "\n" + big_line + "\nSOCKDELAY = 8\n", 8, -1, "", false,
       NET_TRACE_ALL, "WATTCP.DBG",
       {"WATTCP.CFG:1: SOCKDELAY: \"" + std::string(48, 'A') +
            "...\" is not a number of seconds (0-32767); using 30",
        "WATTCP.CFG:2: \"" + std::string(48, 'A') + "...\": not a KEY = VALUE line; ignored"}},
      {"a trace file name too long", "DEBUG.FILE = " + std::string(256, 'f') + "\n", 30, -1, "", false,
       NET_TRACE_ALL, "WATTCP.DBG",
       {"WATTCP.CFG:1: DEBUG.FILE: \"" + std::string(48, 'f') +
        "...\" is not a usable file name (1-255 bytes); using WATTCP.DBG"}},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each row, so that no value carries over from the row before.
    net_config config;
    std::vector<std::string> messages = parse(&config, c.text);
    EXPECT_EQ(config.sockdelay, c.sockdelay);
    EXPECT_EQ(config.domainto, c.domainto);
    EXPECT_STREQ(config.nameserver, c.nameserver);
    EXPECT_EQ(config.trace, c.trace);
    EXPECT_EQ(config.trace_mode, c.mode);
    EXPECT_STREQ(config.trace_file, c.trace_file);
    EXPECT_EQ(messages, c.messages);
  }
}

// The derived time is 4 x SOCKDELAY: the default 30 gives 120, and 5 gives 20. 20000 would give
// 80000, which does not fit 16 bits, so it stops at 32767. An explicit DOMAINTO = 2 wins over the
// 20 that SOCKDELAY = 5 would give.
TEST(ConfigParse, LookupTimeDefaultsToFourSocketDelays) {
  struct {
    const char* text;
    int16_t domainto;
  } cases[] = {{"", 120}, {"SOCKDELAY = 5", 20}, {"SOCKDELAY = 0", 0}, {"SOCKDELAY = 20000", 32767},
               {"SOCKDELAY = 5\nDOMAINTO = 2", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    net_config config;
    parse(&config, c.text);
    EXPECT_EQ(net_config_domainto(&config), c.domainto);
  }
}

// Random texts built from the pieces configuration lines are made of, and raw bytes: the
// parser stays inside its buffers, keeps every value in range and reports only printable
// ASCII text.
TEST(ConfigParse, SurvivesRandomInput) {
  // The empty string at the end stands for a single NUL byte, which a C string cannot hold as
  // content; the loop below swaps it in.
  static const char* const pieces[] = {"SOCKDELAY", "DOMAINTO", "NAMESERVER", "DEBUG.PROTO", "DEBUG.MODE",
                                       "DEBUG.FILE", "=", " ", "\t", "\n", "\r\n", "#", ";", "1", "32767",
                                       "99999", "127.0.0.1", ".", "%n", "ALL", "\xEF\xBB\xBF", ""};
  // The seed is fixed and the standard defines this generator's sequence, so a failing round comes
  // back on the next run.
  std::mt19937 random(20261220);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int parts = static_cast<int>(random() % 60);
    for (int i = 0; i < parts; ++i) {
      // About one part in four is a raw byte; the rest are whole pieces, so that many lines get
      // past the key check and reach the value code.
      if (random() % 4 == 0) {
        text += static_cast<char>(random() % 256);
      } else {
        const char* piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
        text += piece[0] == '\0' ? std::string(1, '\0') : std::string(piece);
      }
    }
    net_config config;
    std::vector<std::string> messages = parse(&config, text);
    ASSERT_GE(config.sockdelay, 0);
    ASSERT_GE(config.domainto, -1);
    // strnlen returns the full array size when it finds no NUL, so a result below that size proves
    // the text is terminated, without reading past the array.
    ASSERT_LT(strnlen(config.nameserver, sizeof config.nameserver), sizeof config.nameserver);
    ASSERT_LT(strnlen(config.trace_file, sizeof config.trace_file), sizeof config.trace_file);
    // Where char is signed, bytes from 0x80 up are negative and fail the lower bound; where it is
    // unsigned they fail the upper one.
    for (const std::string& m : messages)
      for (char ch : m) ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << "raw byte in: " << m;
  }
}

// Runs net_init with the WATTCP.CFG variable set to `dir` (unset when null) from the
// working directory `cwd`; returns what it wrote on standard error.
std::string init_from(const char* dir, const std::string& cwd) {
  char before[4096];
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_NE(getcwd(before, sizeof before), nullptr);
  EXPECT_EQ(chdir(cwd.c_str()), 0);
  // The variable keeps this setting after the return; each call sets or clears it anew, so none
  // depends on the call before.
  if (dir) setenv("WATTCP.CFG", dir, 1);
  else unsetenv("WATTCP.CFG");
  // Capture spans net_init alone, so the text returned holds nothing else the test prints.
  testing::internal::CaptureStderr();
  net_init();
  std::string err = testing::internal::GetCapturedStderr();
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  EXPECT_EQ(chdir(before), 0);
  return err;
}

// Each place holds its own number, so the delay alone tells which file was read: 11 for the
// variable's directory, 22 for the current one, 30 for the defaults.
TEST(ConfigFile, FoundThroughTheVariableElseInTheCurrentDirectory) {
  ScratchConfig named("SOCKDELAY = 11\n", false);
  ScratchConfig current("SOCKDELAY = 22\n", false);
  ScratchConfig nothing("", false);
  // Leaves a directory that exists but has no configuration file in it.
  std::filesystem::remove(nothing.file("WATTCP.CFG"));

  EXPECT_EQ(init_from(named.path().c_str(), current.path()), "");
  EXPECT_EQ(net_socket_delay(), 11);
  // The variable names a directory without the file: the current directory's is used.
  EXPECT_EQ(init_from(nothing.path().c_str(), current.path()), "");
  EXPECT_EQ(net_socket_delay(), 22);
  // Nowhere: the defaults, and not a word.
  EXPECT_EQ(init_from(nothing.path().c_str(), nothing.path()), "");
  EXPECT_EQ(net_socket_delay(), 30);
  // Each net_init reads the file again.
  named.write("WATTCP.CFG", "SOCKDELAY = 12\n");
  // The working directory has no file here, so 12 can come only from the rewritten one.
  init_from(named.path().c_str(), nothing.path());
  EXPECT_EQ(net_socket_delay(), 12);
}

TEST(ConfigFile, MessagesNameTheFileFound) {
  ScratchConfig scratch("SOCKDELAY = 3\nSOCKDELAY = x\n", false);
  std::string err = init_from(scratch.path().c_str(), scratch.path());
  // The whole output is compared: the prefix is the full path of the file found, not the bare
  // name, and the refused second line leaves the 3 from the first.
  EXPECT_EQ(err, scratch.file("WATTCP.CFG") +
                     ":2: SOCKDELAY: \"x\" is not a number of seconds (0-32767); using 3\n");
  EXPECT_EQ(net_socket_delay(), 3);
}

// However many lines are malformed, twenty messages are written, then one line for the rest.
TEST(ConfigFile, MessagesStopAfterTwentyThenOneLineCountsTheRest) {
  // The rest is the malformed count less the twenty shown: 21 leaves 1, with "line" in the
  // singular, and 200000 leaves 199980. Exactly 20 adds no closing line.
  struct {
    int malformed;
    std::string last;  // the line after the twentieth message; "" for none
  } cases[] = {
      {20, ""},
      {21, ": 1 more malformed line not shown"},
      {200000, ": 199980 more malformed lines not shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.malformed);
    std::string text = "SOCKDELAY = 7\n";
    for (int i = 0; i < c.malformed; ++i) text += "SOCKDELAY 5\n";
    ScratchConfig scratch(text, false);
    std::string err = init_from(scratch.path().c_str(), scratch.path());
    std::vector<std::string> lines;
    // Only text ended by a newline becomes an entry; anything after the last newline is left out.
    for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(err.substr(at, end - at));
    // Fatal, because the indexing below needs at least that many entries.
    ASSERT_EQ(lines.size(), c.last.empty() ? 20u : 21u);
    const std::string file = scratch.file("WATTCP.CFG");
    EXPECT_EQ(lines[0], file + ":2: \"SOCKDELAY 5\": not a KEY = VALUE line; ignored");
    EXPECT_EQ(lines[19], file + ":21: \"SOCKDELAY 5\": not a KEY = VALUE line; ignored");
    if (!c.last.empty()) {
      EXPECT_EQ(lines[20], file + c.last);
    }
    EXPECT_EQ(net_socket_delay(), 7);  // the good line still counts
  }
}

// A file that would give 5 waits in the current directory, so a delay of 30 shows that an unusable
// entry in the variable's directory ends the search instead of falling through to the next place.
TEST(ConfigFile, SomethingElseInPlaceOfTheFileGivesMessageAndDefaults) {
  struct {
    const char* name;
    void (*make)(const std::string& path);
    const char* message;
  } cases[] = {
      {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); }, "is a directory, not a file"},
      {"a FIFO nobody writes", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, "is not a regular file"},
      {"an endless device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchConfig scratch("", false);
    ScratchConfig elsewhere("SOCKDELAY = 5\n", false);
    // The path must be free first: mkfifo and the symbolic link cannot be made over an existing
    // file.
    std::filesystem::remove(scratch.file("WATTCP.CFG"));
    c.make(scratch.file("WATTCP.CFG"));
    // A blocking open of a FIFO waits for a writer, and reading /dev/zero meets no end, so a
    // reader that took either for an ordinary file would hang here.
    std::string err = init_from(scratch.path().c_str(), elsewhere.path());
    EXPECT_EQ(err, scratch.file("WATTCP.CFG") + ": " + c.message + "; using the defaults\n");
    EXPECT_EQ(net_socket_delay(), 30);
  }
}

// A file that is there but cannot be opened: a symbolic link that loops, which nobody can
// read, root included (the same path as a file without read permission for a user).
TEST(ConfigFile, UnreadableFileGivesMessageAndDefaults) {
  ScratchConfig scratch("", false);
  ScratchConfig elsewhere("SOCKDELAY = 5\n", false);
  std::filesystem::remove(scratch.file("WATTCP.CFG"));
  // The link's target is its own path, so opening it fails with ELOOP, whose system text the
  // message must carry.
  std::filesystem::create_symlink(scratch.file("WATTCP.CFG"), scratch.file("WATTCP.CFG"));
  std::string err = init_from(scratch.path().c_str(), elsewhere.path());
  EXPECT_EQ(err, scratch.file("WATTCP.CFG") + ": cannot be read (" + std::strerror(ELOOP) + "); using the defaults\n");
  // The default 30, not the 5 in the current directory: a file that fails to open also stops the
  // search.
  EXPECT_EQ(net_socket_delay(), 30);
}

}  // namespace
