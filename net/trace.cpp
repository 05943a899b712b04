// The packet trace into DEBUG.FILE. Lines are built in a fixed buffer and written with
// write(2); when a write fails (a full disk, the file-size limit) the trace stops, the chat
// goes on, and the failure waits for net_trace_report.
#include "net/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "net/net.h"
#include "net/stack.h"
#include "text/escape.h"

namespace {

struct trace_state {
  bool allowed = false;
  int fd = -1;
  net_trace_mode mode = NET_TRACE_ALL;
  int64_t start_ms = 0;
  char buffer[4096];
  size_t used = 0;
  int failed_errno = 0;            // a failed write waits for net_trace_report
  char path[sizeof net_config::trace_file] = "";
};
trace_state trace;

// Source bytes shown on one dump row; a line feed also ends a row.
constexpr size_t DUMP_ROW_BYTES = 64;

void trace_fail(int error) {
  if (trace.failed_errno == 0) trace.failed_errno = error;
  close(trace.fd);
  trace.fd = -1;
  trace.used = 0;
}

void trace_flush() {
  size_t done = 0;
  while (trace.fd >= 0 && done < trace.used) {
    ssize_t w = write(trace.fd, trace.buffer + done, trace.used - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      trace_fail(w < 0 ? errno : EIO);
      return;
    }
    done += static_cast<size_t>(w);
  }
  trace.used = 0;
}

void trace_put(const char* text, size_t n) {
  while (trace.fd >= 0 && n > 0) {
    if (trace.used == sizeof trace.buffer) trace_flush();
    size_t room = sizeof trace.buffer - trace.used;
    size_t part = n < room ? n : room;
    std::memcpy(trace.buffer + trace.used, text, part);
    trace.used += part;
    text += part;
    n -= part;
  }
}

void trace_puts(const char* text) { trace_put(text, std::strlen(text)); }

// "<seconds.milliseconds> " since the trace began.
void trace_stamp() {
  char stamp[32];
  int64_t ms = clock_ms() - trace.start_ms;
  int n = std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(ms / 1000),
                        static_cast<long long>(ms % 1000));
  trace_put(stamp, static_cast<size_t>(n));
}

void trace_dump(const uint8_t* bytes, size_t count) {
  size_t row = 0;
  for (size_t i = 0; i < count && trace.fd >= 0; ++i) {
    if (row == 0) trace_puts("    | ");
    uint8_t c = bytes[i];
    char out[ESCAPE_BYTE_SIZE];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out[0] = static_cast<char>(c);
      trace_put(out, 1);
    } else {
      trace_put(out, escape_byte(c, out));
    }
    ++row;
    if (c == '\n' || row == DUMP_ROW_BYTES || i + 1 == count) {
      trace_puts("\n");
      row = 0;
    }
  }
}

}  // namespace

void net_trace_allow() { trace.allowed = true; }

bool net_trace_start(const net_config* config) {
  net_trace_stop();
  trace.failed_errno = 0;  // a new trace: an earlier one's failure is forgotten
  if (!trace.allowed || !config->trace) return true;
  // Non-blocking, so that a FIFO without a reader in the file's place cannot hold start-up.
  int fd = open(config->trace_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  trace.fd = fd;
  std::snprintf(trace.path, sizeof trace.path, "%s", config->trace_file);
  trace.mode = config->trace_mode;
  trace.start_ms = clock_ms();
  char header[160];
  time_t now = time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  std::snprintf(header, sizeof header, "trace started %04d-%02d-%02d %02d:%02d:%02d UTC, mode %s\n",
                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                trace.mode == NET_TRACE_ALL ? "ALL" : "HEADERS");
  trace_puts(header);
  trace_flush();
  return true;
}

void net_trace_event(const char* what, uint32_t address, uint16_t port, const char* detail) {
  if (trace.fd < 0) return;
  char line[200];
  trace_stamp();
  std::snprintf(line, sizeof line, "%s %u.%u.%u.%u:%u%s%s\n", what, (address >> 24) & 255, (address >> 16) & 255,
                (address >> 8) & 255, address & 255, port, detail ? ": " : "", detail ? detail : "");
  trace_puts(line);
  trace_flush();
}

void net_trace_data(const char* direction, const uint8_t* bytes, size_t count) {
  if (trace.fd < 0 || count == 0) return;
  char line[80];
  trace_stamp();
  std::snprintf(line, sizeof line, "%s %zu bytes\n", direction, count);
  trace_puts(line);
  if (trace.mode == NET_TRACE_ALL) trace_dump(bytes, count);
  trace_flush();
}

void net_trace_stop() {
  if (trace.fd < 0) return;
  trace_flush();
  if (trace.fd >= 0) close(trace.fd);
  trace.fd = -1;
}

void net_trace_report() {
  if (trace.failed_errno == 0) return;
  std::fputs("varnel: the trace file ", stderr);
  escape_write(trace.path, std::strlen(trace.path), stderr);
  std::fprintf(stderr, " cannot be written: %s; the trace stopped there\n", std::strerror(trace.failed_errno));
  trace.failed_errno = 0;
}
