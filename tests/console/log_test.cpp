// The conversation log: the form of its lines (stamp, UTF-8, the screen's substitutes, the
// cut, the run's opening and closing lines), the file it writes (mode, appending, no
// symbolic link, regular files of the user's own only), and the reports of a log that
// cannot be opened or written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/log.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string local_stamp(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  char out[32];
  strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local);
  return out;
}

// A scratch directory, and VARNEL_LOG pointed into it (or anywhere) for one test.
class LogFile : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/varnel-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    unsetenv("VARNEL_LOG");
    log_open();  // the log off again
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void open_log(const std::string& file) {
    setenv("VARNEL_LOG", file.c_str(), 1);
    log_open();
  }
  static std::string report() {
    testing::internal::CaptureStderr();
    log_report();
    return testing::internal::GetCapturedStderr();
  }
  // The lines of a log file, each checked for its stamp and returned without it.
  static std::vector<std::string> bodies(const std::string& file, time_t from, time_t to) {
    std::vector<std::string> out;
    std::string text = read_file(file);
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      EXPECT_GE(line.size(), 20u);
      if (line.size() < 20) continue;
      std::string stamp = line.substr(0, 19);
      EXPECT_EQ(line[19], ' ');
      EXPECT_GE(stamp, local_stamp(from));  // the format sorts as the time does
      EXPECT_LE(stamp, local_stamp(to));
      out.push_back(line.substr(20));
    }
    return out;
  }
};

TEST_F(LogFile, LinesAreStampedUtf8WithTheScreensSubstitutes) {
  struct line_case {
    std::string text;  // code page 932, as the history is given it
    std::string body;  // the line after its stamp, UTF-8
  };
  const line_case cases[] = {
      {"hello", "hello"},
      {"[alice] \x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", "[alice] こんにちは"},
      {"\x95\x5C|\x83\x5C", "表|ソ"},          // trails 0x5C belong to their characters
      {"\xB1\xB2\xDF", "ｱｲﾟ"},                 // half-width katakana
      {"\x81\x9B\x87\x40", "○①"},             // drawn one column wide: no blank after them
      {"\xF0\x40", "\uE000"},                  // the user-defined area
      {"\x1b]0;title\x07", "␛]0;title␇"},     // controls as their pictures: cat stays safe
      {"a\r\nb\x7f", "a␍␊b␡"},                 // one line per text, whatever it holds
      {"\x80\xA0\xFD\xFE\xFF", "�����"},
      {"\x81\x7F\x83\xD9", "�␡�ﾙ"},            // invalid and unassigned pairs: the walk goes on
      {"ab\x93", "ab�"},                       // a lead byte at the end stands alone
      {"", ""},
  };
  const std::string file = path("chat.log");
  time_t from = time(nullptr);
  open_log(file);
  for (const line_case& c : cases) log_text(c.text.c_str());
  log_text(nullptr);  // nothing
  time_t to = time(nullptr);
  std::vector<std::string> want;
  for (const line_case& c : cases) want.push_back(c.body);
  EXPECT_EQ(bodies(file, from, to), want);
  EXPECT_EQ(report(), "");
}

// A text is logged up to the 32767 bytes the history stores: a lead byte whose trail lies
// past the cut is a substitute of its own; the longest line fits its buffer.
TEST_F(LogFile, TheCutNeverPairsALeadByteWithWhatFollows) {
  const std::string file = path("chat.log");
  const std::string split = std::string(32766, 'a') + "\x93\xE4" + "tail";
  const std::string widest(40000, '\xB1');  // each byte three UTF-8 bytes
  time_t from = time(nullptr);
  open_log(file);
  log_text(split.c_str());
  log_text(widest.c_str());
  std::string widest_body;
  for (int i = 0; i < 32767; ++i) widest_body += "ｱ";
  EXPECT_EQ(bodies(file, from, time(nullptr)),
            (std::vector<std::string>{std::string(32766, 'a') + "�", widest_body}));
}

TEST_F(LogFile, CreatedPrivateAndAppendedTo) {
  const std::string fresh = path("fresh.log"), old = path("old.log");
  mode_t saved = umask(0);  // even with nothing masked, only the owner may read it
  open_log(fresh);
  umask(saved);
  log_text("one");
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  std::ofstream(old, std::ios::binary) << "earlier\n";
  open_log(old);
  log_text("two");
  std::string text = read_file(old);
  EXPECT_EQ(text.rfind("earlier\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 4), "two\n");
  EXPECT_EQ(report(), "");
}

// What is no regular file, a symbolic link above all, is refused: nothing written there or
// through it, one message.
TEST_F(LogFile, OnlyARegularFileAndNeverThroughASymlink) {
  const std::string target = path("target"), link = path("link"), dangling = path("dangling");
  const std::string fifo = path("fifo"), subdir = path("subdir");
  std::ofstream(target, std::ios::binary) << "";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(path("nowhere").c_str(), dangling.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(subdir.c_str(), 0700), 0);
  struct refused {
    std::string file;
    const char* reason;
  };
  // A file of someone else's, planted where the log is to be. A user who cannot give a file
  // away plants one of root's, which the system refuses already.
  std::string planted = path("planted");
  std::string planted_reason = "it belongs to another user";
  std::ofstream(planted, std::ios::binary) << "";
  chmod(planted.c_str(), 0666);
  if (chown(planted.c_str(), 65534, 65534) != 0) {
    planted = "/etc/passwd";
    planted_reason = "Permission denied";
  }
  const std::string planted_before = read_file(planted);
  const refused cases[] = {
      {planted, planted_reason.c_str()},
      {link, "it is a symbolic link"},
      {dangling, "it is a symbolic link"},
      {fifo, "it is not a regular file"},  // no reader: the open does not wait for one
      {subdir, "it is not a regular file"},
      {"/dev/null", "it is not a regular file"},
  };
  for (const refused& c : cases) {
    open_log(c.file);
    log_text("secret");
    EXPECT_EQ(report(), "varnel: the log VARNEL_LOG=" + c.file + " cannot be written: " + c.reason + "\n");
  }
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(read_file(planted), planted_before);
  EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
}

// Directories on the way to the file are followed as the system resolves them: only the
// file itself must not be a symbolic link.
TEST_F(LogFile, ASymlinkedDirectoryOnTheWayIsFollowed) {
  const std::string real = path("real"), linked = path("linked");
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
  open_log(linked + "/chat.log");
  log_text("through the folder's link");
  EXPECT_NE(read_file(real + "/chat.log").find("through the folder's link\n"), std::string::npos);
  EXPECT_EQ(report(), "");
}

// Each run opens with a line naming the server, the port and the nickname and closes with
// one saying how it ended; the texts in them are shown as the screen shows them, each on
// its own, so a name ending in a lead byte never pairs with the words after it.
TEST_F(LogFile, TheRunOpensAndClosesWithLinesOfItsOwn) {
  const std::string file = path("chat.log");
  time_t from = time(nullptr);
  open_log(file);
  log_end("before the run began");  // nothing: no run is open
  log_begin("chat.example.org", 3155, "\x83\x41\x83\x8A\x83\x58");
  log_text("[bob] hi");
  log_end("the server closed the connection: \x96\x9E\x88\xF5");
  log_end("ended by Ctrl-C");  // the first way out names the ending
  log_begin("host\x93", 0, "\x1b[2J\x93");
  log_end("");
  EXPECT_EQ(bodies(file, from, time(nullptr)),
            (std::vector<std::string>{"--- log opened: server chat.example.org port 3155, nickname アリス",
                                      "[bob] hi", "--- log closed: the server closed the connection: 満員",
                                      "--- log opened: server host� port 0, nickname ␛[2J�",
                                      "--- log closed: "}));
  // With the log off: nothing, and no file.
  unsetenv("VARNEL_LOG");
  log_open();
  log_begin("h", 1, "n");
  log_end("x");
  EXPECT_EQ(report(), "");
}

// A log that cannot be opened is said before the console opens and again once it has
// closed (a failed write only after: LogFile.AFailedWriteIsReportedOnce).
TEST_F(LogFile, AnOpenFailureIsSaidBeforeAndAfterTheConsole) {
  const std::string missing = path("missing/chat.log");
  const std::string line = "varnel: the log VARNEL_LOG=" + missing + " cannot be written: No such file or directory\n";
  open_log(missing);
  testing::internal::CaptureStderr();
  log_report_open_failure();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  EXPECT_EQ(report(), line);
  EXPECT_EQ(report(), "");

  open_log("/dev/full");  // not a regular file: refused at the open as well
  testing::internal::CaptureStderr();
  log_report_open_failure();
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(report(), "");

  open_log(path("fine.log"));
  testing::internal::CaptureStderr();
  log_report_open_failure();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LogFile, AnUnwritablePathIsReportedOnceEscaped) {
  const std::string file = path("no\x1b]0;x\x07" "dir/chat.log");
  open_log(file);
  for (int i = 0; i < 5; ++i) log_text("lost");
  EXPECT_EQ(report(), "varnel: the log VARNEL_LOG=" + dir +
                          "/no\\x1B]0;x\\x07dir/chat.log cannot be written: No such file or directory\n");
  EXPECT_EQ(report(), "");  // once
  // Unset or empty: no log, no message.
  const char* const offs[] = {"", nullptr};
  for (const char* off : offs) {
    if (off) setenv("VARNEL_LOG", off, 1);
    else unsetenv("VARNEL_LOG");
    log_open();
    log_text("nothing");
    EXPECT_EQ(report(), "");
  }
}

// A write that fails (here: past the file size limit) ends the log; it is reported once.
TEST_F(LogFile, AFailedWriteIsReportedOnce) {
  const std::string file = path("chat.log"), err = path("stderr");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &limit);
    setenv("VARNEL_LOG", file.c_str(), 1);
    log_open();
    log_text(std::string(60, 'a').c_str());  // fits
    log_text(std::string(60, 'b').c_str());  // does not
    log_text("after");
    log_report_open_failure();  // the open went well: nothing to say before the console
    log_report();
    log_report();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(err), "varnel: the log VARNEL_LOG=" + file + " cannot be written: File too large\n");
  std::string text = read_file(file);
  EXPECT_EQ(text.size(), 100u);  // the first line whole, the second as far as the limit
  EXPECT_EQ(text.find("after"), std::string::npos);
}

}  // namespace
