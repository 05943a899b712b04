// The settings file through the real varnel binary: where it is found, what is said about
// bad lines and about things that are not a readable file, when that is said, and what
// `varnel --settings` prints. Without a file the program says nothing more than before.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tests/e2e/client_session.h"

namespace {

using e2e::client_session;

// The lines of --settings without a settings file, in their order.
const std::vector<std::pair<std::string, std::string>> DEFAULTS = {
    {"timestamps", "off"}, {"scrollback", "50"}, {"highlight", "off"}, {"bell", "off"},     {"colours", "off"},
    {"marker", "off"},     {"editing", "off"},   {"recall", "0"},      {"complete", "off"}, {"resize", "keep"},
    {"on_loss", "exit"},   {"reconnect", "0"},   {"paste", "send"},
};

// What --settings prints after the banner: the defaults but for `set` (key -> "value   (source)").
std::string settings_lines(const std::map<std::string, std::string>& set = {}) {
  std::string out;
  for (const auto& [key, value] : DEFAULTS) {
    auto it = set.find(key);
    out += key + " = " + (it == set.end() ? value + "   (default)" : it->second) + "\n";
  }
  return out;
}

struct run {
  int status;
  std::string out, err;
};

run settings_run(client_session& s, const std::vector<std::string>& env = {}) {
  if (!s.start({"--settings"}, env)) return {-2, "", "(not started)"};
  int status = s.screen.wait_exit(20000);
  return {status, s.out(), s.err()};
}

// Joins the room, checks the console opened, and ends the conversation with END.
void chat_and_end(client_session& s) {
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(s.server.send("END\n\n"));
  EXPECT_TRUE(s.server.expect_closed(10000));
  s.server.close();
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
}

// No file anywhere (a HOME without one, even with the folder there): not a word more than
// without settings, and the console as it always was.
TEST(Settings, WithoutAFileNothingIsSaidAndTheConsoleIsAsBefore) {
  client_session s;
  std::filesystem::create_directories(s.dir.file(".config/varnel"));
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(e2e::rtrim(s.screen.row_text(0)), e2e::title_text);
  for (int row = 1; row < 25; ++row) EXPECT_EQ(e2e::rtrim(s.screen.row_text(row)), "") << row;
  EXPECT_TRUE(
      s.screen.wait_for([](const pty_screen& p) { return p.cursor_row() == 23 && p.cursor_col() == 0; }, 10000));
  ASSERT_TRUE(s.server.send("END\n\n"));
  EXPECT_TRUE(s.server.expect_closed(10000));
  s.server.close();
  EXPECT_EQ(s.screen.wait_exit(20000), 0);
  EXPECT_EQ(s.out(), e2e::banner + "waiting...\rconnect   \n\x1b[2J" + "disconnect...\n");
  EXPECT_EQ(s.err(), "");

  client_session plain;
  run r = settings_run(plain);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, e2e::banner + settings_lines());
  EXPECT_EQ(r.err, "");
}

// VARNEL_CONFIG first, else XDG_CONFIG_HOME's file (an absolute one), else HOME's; each
// file here sets scrollback to a value of its own.
TEST(Settings, TheFileIsFoundWhereTheUserKeepsIt) {
  struct place_case {
    const char* name;
    std::vector<std::string> env;    // "@" stands for the scratch folder
    std::vector<std::string> files;  // made before the run, of: named, xdg, home
    std::string scrollback;          // the line --settings prints for it ("@" as above)
  };
  const place_case cases[] = {
      {"VARNEL_CONFIG before the others",
       {"VARNEL_CONFIG=@/named.conf", "XDG_CONFIG_HOME=@/xdg"},
       {"named", "xdg", "home"},
       "100   (@/named.conf:2)"},
      {"VARNEL_CONFIG as given, relative to the working folder",
       {"VARNEL_CONFIG=named.conf"},
       {"named", "home"},
       "100   (named.conf:2)"},
      {"an empty VARNEL_CONFIG is not set", {"VARNEL_CONFIG="}, {"home"}, "300   (@/.config/varnel/varnel.conf:2)"},
      {"XDG_CONFIG_HOME before HOME", {"XDG_CONFIG_HOME=@/xdg"}, {"xdg", "home"}, "200   (@/xdg/varnel/varnel.conf:2)"},
      {"HOME's .config", {}, {"home"}, "300   (@/.config/varnel/varnel.conf:2)"},
      {"a relative XDG_CONFIG_HOME is ignored",
       {"XDG_CONFIG_HOME=xdg"},
       {"xdg", "home"},
       "300   (@/.config/varnel/varnel.conf:2)"},
      {"XDG_CONFIG_HOME without the file: no file, HOME's not looked at",
       {"XDG_CONFIG_HOME=@/elsewhere"},
       {"xdg", "home"},
       "50   (default)"},
  };
  for (const place_case& c : cases) {
    SCOPED_TRACE(c.name);
    client_session s;
    const std::string at = s.dir.path();
    auto with_dir = [&at](std::string text) {
      for (size_t p; (p = text.find('@')) != std::string::npos;) text.replace(p, 1, at);
      return text;
    };
    const std::map<std::string, std::pair<std::string, std::string>> files = {
        {"named", {"named.conf", "100"}},
        {"xdg", {"xdg/varnel/varnel.conf", "200"}},
        {"home", {".config/varnel/varnel.conf", "300"}}};
    for (const std::string& f : c.files) {
      const auto& [path, value] = files.at(f);
      std::filesystem::create_directories(std::filesystem::path(s.dir.file(path)).parent_path());
      s.dir.write(path, "# " + f + "\nscrollback = " + value + "\n");
    }
    std::vector<std::string> env;
    for (const std::string& e : c.env) env.push_back(with_dir(e));
    run r = settings_run(s, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, e2e::banner + settings_lines({{"scrollback", with_dir(c.scrollback)}}));
  }
}

// Each bad line is named with the file, the line and the key; the run goes on to the
// console, and every key keeps its default.
TEST(Settings, BadLinesAreNamedAndTheDefaultsKept) {
  struct bad_line {
    std::string line;
    std::string message;  // after "<file>:<line>: "
  };
  const bad_line cases[] = {
      {"scrollback = lots", "scrollback: \"lots\" is not a number from 50 to 10000; using 50"},
      {"scrollback = 10001", "scrollback: \"10001\" is not a number from 50 to 10000; using 50"},
      {"recall = -3", "recall: \"-3\" is not a number from 0 to 1000; using 0"},
      {"Timestamps = yes", "Timestamps: \"yes\" is not off or on; using off"},
      {"bell = loud", "bell: \"loud\" is not off, mention or all; using off"},
      {"resize = \x1b[2J\x07", "resize: \"\\x1B[2J\\x07\" is not keep or relayout; using keep"},
      {"colors = on", "colors: no such setting; ignored"},
      {"marker on", "\"marker on\": not a KEY = VALUE line; ignored"},
      {"= on", "no key before \"=\"; ignored"},
  };
  std::string text = "# bad lines\r\n";
  for (const bad_line& c : cases) text += c.line + "\r\n";
  for (bool listing : {false, true}) {
    SCOPED_TRACE(listing ? "--settings" : "a conversation");
    client_session s;
    s.use_settings(text);
    std::string want;
    for (size_t i = 0; i < std::size(cases); ++i)
      want += s.settings_file + ":" + std::to_string(i + 2) + ": " + cases[i].message + "\n";
    if (listing) {
      run r = settings_run(s);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, e2e::banner + settings_lines());
      EXPECT_EQ(r.err, want);
    } else {
      chat_and_end(s);
      EXPECT_EQ(s.err(), want);
      EXPECT_TRUE(s.terminal_given_back());
    }
  }
}

// Twenty messages, then one line with the count of the rest; the good line after them
// still counts.
TEST(Settings, TwentyMessagesThenTheCountOfTheRest) {
  client_session s;
  std::string text;
  for (int i = 0; i < 25; ++i) text += "bell = " + std::to_string(i) + "\n";
  text += "bell = all\n";
  s.use_settings(text);
  run r = settings_run(s);
  EXPECT_EQ(r.status, 0);
  std::string want;
  for (int i = 0; i < 20; ++i)
    want += s.settings_file + ":" + std::to_string(i + 1) + ": bell: \"" + std::to_string(i) +
            "\" is not off, mention or all; using off\n";
  want += s.settings_file + ": 5 more malformed lines not shown\n";
  EXPECT_EQ(r.err, want);
  EXPECT_EQ(r.out, e2e::banner + settings_lines({{"bell", "all   (" + s.settings_file + ":26)"}}));
}

// A path that is not a readable regular file is named once, and the defaults are used;
// nothing blocks on a FIFO, and what is not a regular file is not opened at all; a link
// where the file goes is the user's file, even when it leads nowhere. Of a 10 MB file only
// the whole lines of the first 64 KiB count.
TEST(Settings, WhatIsNotAReadableFileIsNamedOnce) {
  // 10 MB: scrollback on line 1; "recall = 1000" across the 64 KiB mark, so that the part
  // within it reads "recall = 1"; "bell = all" after the mark.
  std::string big = "scrollback = 2000\n";
  while (big.size() + 80 <= 65526 - 68) big += "# " + std::string(77, 'x') + "\n";
  big += "# " + std::string(65526 - big.size() - 3, 'x') + "\n";
  big += "recall = 1000\nbell = all\n";
  while (big.size() < (10u << 20)) big += "# " + std::string(77, 'x') + "\n";
  ASSERT_EQ(big.find("recall = 1000"), 65526u);

  struct odd_case {
    const char* name;
    void (*make)(const std::string& path, const std::string& big);
    const char* where;                       // the path made, in the scratch folder
    bool named;                              // given by VARNEL_CONFIG, else found in HOME
    std::string message;                     // after "<path>: "
    std::map<std::string, std::string> set;  // what --settings shows other than the defaults
  };
  const odd_case cases[] = {
      {"a directory",
       [](const std::string& p, const std::string&) { std::filesystem::create_directory(p); },
       "dir.conf",
       true,
       "is a directory, not a file; using the defaults",
       {}},
      {"a directory where HOME's file goes",
       [](const std::string& p, const std::string&) { std::filesystem::create_directories(p); },
       ".config/varnel/varnel.conf",
       false,
       "is a directory, not a file; using the defaults",
       {}},
      {"a FIFO nobody writes",
       [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0600); },
       "fifo.conf",
       true,
       "is not a regular file; using the defaults",
       {}},
      {"a device",
       [](const std::string& p, const std::string&) { std::filesystem::create_symlink("/dev/zero", p); },
       "zero.conf",
       true,
       "is not a regular file; using the defaults",
       {}},
      {"a socket",
       [](const std::string& p, const std::string&) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
         EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << p;
         close(fd);
       },
       "socket.conf",
       true,
       "is not a regular file; using the defaults",
       {}},
      {"a dangling symbolic link where HOME's file goes",
       [](const std::string& p, const std::string&) {
         std::filesystem::create_directories(std::filesystem::path(p).parent_path());
         std::filesystem::create_symlink("moved.conf", p);
       },
       ".config/varnel/varnel.conf",
       false,
       "cannot be read (No such file or directory); using the defaults",
       {}},
      {"a symbolic link loop",
       [](const std::string& p, const std::string&) { std::filesystem::create_symlink(p, p); },
       "loop.conf",
       true,
       "cannot be read (Too many levels of symbolic links); using the defaults",
       {}},
      {"a named file that is not there",
       [](const std::string&, const std::string&) {},
       "none.conf",
       true,
       "cannot be read (No such file or directory); using the defaults",
       {}},
      {"10 MB",
       [](const std::string& p, const std::string& b) {
         FILE* f = std::fopen(p.c_str(), "wb");
         if (f) std::fwrite(b.data(), 1, b.size(), f), std::fclose(f);
       },
       "big.conf",
       true,
       "longer than 65536 bytes; the rest is ignored",
       {{"scrollback", "2000   (@:1)"}}},
  };
  for (const odd_case& c : cases) {
    SCOPED_TRACE(c.name);
    client_session s;
    const std::string path = s.dir.file(c.where);
    c.make(path, big);
    run r = settings_run(s, c.named ? std::vector<std::string>{"VARNEL_CONFIG=" + path} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, path + ": " + c.message + "\n");
    std::map<std::string, std::string> set;
    for (auto [key, line] : c.set) set[key] = line.replace(line.find('@'), 1, path);
    EXPECT_EQ(r.out, e2e::banner + settings_lines(set));
  }
}

// The settings' messages come after the banner and before the stack's own (WATTCP.CFG's)
// and the connection's progress, all before the console opens: on the terminal, in order.
TEST(Settings, MessagesComeBeforeTheStacksAndTheConsole) {
  client_session s;
  s.dir.write("WATTCP.CFG", "SOCKDELAY = 5\nNAMESERVER = 127.0.0.1\nDOMAINTO = 2\nDOMAINTO = x\n");
  s.use_settings("bell = x\n");
  s.streams_on_terminal = true;
  chat_and_end(s);
  const std::string& raw = s.screen.raw_output();
  const std::string in_order[] = {
      "Varnel client for DOS version 0.01, Created by ZENTAR.\r\n",
      s.settings_file + ":1: bell: \"x\" is not off, mention or all; using off\r\n",
      s.dir.file("WATTCP.CFG") + ":4: DOMAINTO: \"x\" is not a number of seconds (0-32767); using 2\r\n",
      "connect   \r\n",
      "\x1b[?1049h",  // the console's alternate screen
  };
  size_t at = 0;
  for (const std::string& text : in_order) {
    size_t found = raw.find(text, at);
    ASSERT_NE(found, std::string::npos) << "not after what came before it: " << text;
    at = found + text.size();
  }
}

// --settings alone: the banner, every key with its value and source, status 0; no
// connection, no stack (a bad WATTCP.CFG says nothing), no console. Named in --help.
TEST(Settings, TheOptionListsEveryKeyWhereItCameFromAndNothingElse) {
  client_session s;
  s.dir.write("WATTCP.CFG", "SOCKDELAY = never\n");
  s.use_settings("; mine\n\nTIMESTAMPS = ON\nscrollback=2000\nbell = all\nbell = mention\npaste = ask # ask first\n");
  run r = settings_run(s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string f = s.settings_file;
  EXPECT_EQ(r.out, e2e::banner + settings_lines({{"timestamps", "on   (" + f + ":3)"},
                                                 {"scrollback", "2000   (" + f + ":4)"},
                                                 {"bell", "mention   (" + f + ":6)"},
                                                 {"paste", "ask   (" + f + ":7)"}}));
  EXPECT_FALSE(s.screen.alt_screen());

  struct form {
    std::vector<std::string> args;
    int status;
  };
  for (const form& c : {form{{"--settings", "alice"}, 1}, form{{"--SETTINGS"}, 1}, form{{"--help"}, 0}}) {
    SCOPED_TRACE(c.args[0] + " / " + std::to_string(c.args.size()));
    client_session other;
    ASSERT_TRUE(other.start(c.args));
    EXPECT_EQ(other.screen.wait_exit(20000), c.status);
    const std::string out = other.out();
    if (c.status == 1) {
      EXPECT_EQ(out, e2e::banner + e2e::usage);
    } else {
      EXPECT_NE(out.find("\n  varnel --settings "), std::string::npos) << out;
      EXPECT_NE(out.find("VARNEL_CONFIG"), std::string::npos) << out;
    }
  }
}

// An output that cannot take the list (a full disk) is a failure, said on standard error,
// not a list reported as given.
TEST(Settings, AListThatCannotBeWrittenIsAFailure) {
  client_session s;
  s.use_settings("bell = all\n");
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  pty_spawn_options o;
  o.env = {"HOME=" + s.dir.path(), "VARNEL_CONFIG=" + s.settings_file, "XDG_CONFIG_HOME"};
  o.cwd = s.dir.path();
  o.stdout_fd = full;
  o.stderr_path = s.dir.file("stderr");
  ASSERT_TRUE(s.screen.spawn({e2e::binary("varnel"), "--settings"}, o));
  close(full);
  EXPECT_EQ(s.screen.wait_exit(20000), 1);
  EXPECT_EQ(s.err(), "varnel: the settings could not be written (No space left on device)\n");
}

}  // namespace
