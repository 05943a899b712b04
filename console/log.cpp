// The conversation log: one descriptor opened at start-up, one bounded write per text, a
// fixed line buffer, and the first failure kept until the console has closed.
#include "console/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "text/escape.h"
#include "text/render.h"

namespace {

constexpr size_t TEXT_MAX = 32767;      // the longest text the history stores
constexpr size_t STAMP_SIZE = 20;       // "YYYY-MM-DD HH:MM:SS "
constexpr size_t UTF8_PER_BYTE = 3;     // the most UTF-8 bytes one text byte becomes
constexpr size_t PATH_SHOWN = 1024;     // bytes of the path kept for the message
constexpr size_t LINE_SIZE = STAMP_SIZE + TEXT_MAX * UTF8_PER_BYTE + 1;  // and its LF

// Bytes of the server's name and of the nickname the opening line shows at most.
constexpr size_t NAME_SHOWN = 1024;

struct log_state {
  int fd = -1;
  bool ended = true;                    // the closing line is written (or no run began)
  bool failed = false;                  // a failure waits for log_report
  bool open_failed = false;             // it happened when the file was opened
  int error = 0;                        // its errno, or 0 when `reason` says it
  const char* reason = nullptr;
  char path[PATH_SHOWN + 1] = {};
  bool path_cut = false;
  char line[LINE_SIZE + 1];             // room for a 4-byte form at the bound
};
log_state logfile;

void log_fail(int error, const char* reason) {
  if (logfile.fd >= 0) close(logfile.fd);
  logfile.fd = -1;
  if (logfile.failed) return;  // the first failure is the one reported
  logfile.failed = true;
  logfile.error = error;
  logfile.reason = reason;
}

// Why a path that cannot be opened for the log was refused, when it exists but is no
// regular file; nullptr when errno tells it.
const char* refusal_of(const char* path, int error) {
  struct stat st;
  if (lstat(path, &st) != 0) return nullptr;
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  return error == ELOOP ? "it is a symbolic link" : nullptr;
}

// Writes the whole of line[0..length), going on after a short write: 0, or the errno of
// the write that failed.
int write_all(const char* line, size_t length) {
  while (length > 0) {
    ssize_t n = write(logfile.fd, line, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    line += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

// Why an opened file is refused as the log; nullptr when it may be written.
const char* refusal_of_file(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "it is not a regular file";
  // A file someone else owns (planted in a shared folder) is never appended to.
  if (st.st_uid != geteuid()) return "it belongs to another user";
  return nullptr;
}

// The local date and time and a blank, into out (STAMP_SIZE bytes and a NUL).
size_t log_stamp(char* out) {
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    std::memcpy(out, "0000-00-00 00:00:00 ", STAMP_SIZE);
    return STAMP_SIZE;
  }
  return strftime(out, STAMP_SIZE + 1, "%Y-%m-%d %H:%M:%S ", &local);
}

// Appends the first `limit` bytes of the code page 932 `text` to the line being built at
// `used`, as the screen shows them: a piece of its own, which pairs with nothing around it.
size_t line_add(size_t used, const char* text, size_t limit) {
  size_t length = strnlen(text, limit);
  // The line's last byte stays free for its line end.
  return used + render_text_utf8(text, length, logfile.line + used, sizeof logfile.line - 1 - used);
}

// Ends the line built in logfile.line[0..used) and writes it; a failure ends the log.
void line_write(size_t used) {
  logfile.line[used++] = '\n';
  int error = write_all(logfile.line, used);
  if (error != 0) log_fail(error, nullptr);
}

}  // namespace

void log_open() {
  if (logfile.fd >= 0) close(logfile.fd);
  logfile.fd = -1;
  logfile.failed = false;
  logfile.open_failed = false;
  logfile.ended = true;
  const char* path = std::getenv("VARNEL_LOG");
  if (path == nullptr || path[0] == 0) return;
  size_t length = std::strlen(path);
  logfile.path_cut = length > PATH_SHOWN;
  std::memcpy(logfile.path, path, logfile.path_cut ? PATH_SHOWN : length + 1);
  logfile.path[PATH_SHOWN] = 0;
  tzset();  // the time zone read now, not while the chat runs
  // O_NONBLOCK: opening a FIFO must not wait for a reader (it is refused below).
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    int error = errno;
    log_fail(error, refusal_of(path, error));
    logfile.open_failed = true;
    return;
  }
  if (const char* refused = refusal_of_file(fd)) {
    close(fd);
    log_fail(0, refused);
    logfile.open_failed = true;
    return;
  }
  logfile.fd = fd;
}

void log_begin(const char* server, uint16_t port, const char* nickname) {
  if (logfile.fd < 0) return;
  logfile.ended = false;
  char number[16];
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(port));
  size_t used = log_stamp(logfile.line);
  used = line_add(used, "--- log opened: server ", TEXT_MAX);
  used = line_add(used, server != nullptr ? server : "", NAME_SHOWN);
  used = line_add(used, " port ", TEXT_MAX);
  used = line_add(used, number, TEXT_MAX);
  used = line_add(used, ", nickname ", TEXT_MAX);
  line_write(line_add(used, nickname != nullptr ? nickname : "", NAME_SHOWN));
}

void log_end(const char* how) {
  if (logfile.fd < 0 || logfile.ended) return;
  logfile.ended = true;
  size_t used = log_stamp(logfile.line);
  used = line_add(used, "--- log closed: ", TEXT_MAX);
  line_write(line_add(used, how != nullptr ? how : "", NAME_SHOWN));
}

void log_text(const char* text) {
  if (logfile.fd < 0 || text == nullptr) return;
  // As the screen shows it; a lead byte whose trail lies past the cut stands alone.
  line_write(line_add(log_stamp(logfile.line), text, TEXT_MAX));
}

namespace {

void report_failure() {
  std::fputs("varnel: the log VARNEL_LOG=", stderr);
  escape_write(logfile.path, std::strlen(logfile.path), stderr);
  if (logfile.path_cut) std::fputs("...", stderr);
  std::fprintf(stderr, " cannot be written: %s\n",
               logfile.reason != nullptr ? logfile.reason : std::strerror(logfile.error));
}

}  // namespace

void log_report() {
  if (!logfile.failed) return;
  logfile.failed = false;
  report_failure();
}

void log_report_open_failure() {
  if (logfile.failed && logfile.open_failed) report_failure();
}
