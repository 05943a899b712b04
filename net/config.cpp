// WATTCP.CFG: the parser of "KEY = VALUE" lines over a byte range, and the lookup and
// reading of the file. Malformed lines get a message naming file, line and key.
#include "net/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/ascii.h"
#include "text/escape.h"

namespace {

// The largest file read; anything after it is ignored (the file is read once, at start-up).
constexpr size_t CONFIG_MAX_BYTES = 16u << 20;
// Bytes of a key or value quoted in a message; longer ones end in "...".
constexpr size_t SHOWN_BYTES = 48;
// Messages written about one file; the malformed lines past them are only counted.
constexpr unsigned long MESSAGES_SHOWN_MAX = 20;

struct span {
  const uint8_t* p;
  size_t n;
};

bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

span trim(span s) {
  while (s.n > 0 && is_blank(s.p[0])) ++s.p, --s.n;
  while (s.n > 0 && is_blank(s.p[s.n - 1])) --s.n;
  return s;
}

// True when `s` equals `name` ignoring the case of ASCII letters.
bool equals_ignore_case(span s, const char* name) {
  size_t n = std::strlen(name);
  if (s.n != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (ascii_upper(s.p[i]) != ascii_upper(static_cast<uint8_t>(name[i]))) return false;
  return true;
}

// Writes a safe form of `s` into `out` (size >= 4 * limit + 4): printable ASCII as is,
// a quote or backslash and every other byte as \xNN; at most `limit` bytes, then "...".
void show(span s, size_t limit, char* out, size_t out_size) {
  size_t o = 0;
  size_t n = s.n < limit ? s.n : limit;
  for (size_t i = 0; i < n && o + ESCAPE_BYTE_SIZE < out_size; ++i) {
    uint8_t c = s.p[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out[o++] = static_cast<char>(c);
    } else {
      o += escape_byte(c, out + o);
    }
  }
  if (s.n > n && o + 4 < out_size) {
    std::memcpy(out + o, "...", 3);
    o += 3;
  }
  out[o] = '\0';
}

span text_span(const char* text) { return span{reinterpret_cast<const uint8_t*>(text), std::strlen(text)}; }

// One parse: where the messages go and what they name.
struct parse_context {
  net_config* config;
  char file[4 * 200 + 4];
  unsigned long line;
  net_config_report report;
  void* report_context;
};

// Reports "<file>:<line>: <key>: "<value>" <what>" for a rejected value.
void report_value(parse_context* c, span key, span value, const char* what) {
  if (!c->report) return;
  char k[4 * SHOWN_BYTES + 4], v[4 * SHOWN_BYTES + 4], message[2048];
  show(key, SHOWN_BYTES, k, sizeof k);
  show(value, SHOWN_BYTES, v, sizeof v);
  std::snprintf(message, sizeof message, "%s:%lu: %s: \"%s\" %s", c->file, c->line, k, v, what);
  c->report(c->report_context, message);
}

void report_line(parse_context* c, const char* what) {
  if (!c->report) return;
  char message[2048];
  std::snprintf(message, sizeof message, "%s:%lu: %s", c->file, c->line, what);
  c->report(c->report_context, message);
}

// A count of seconds 0-32767 in decimal digits only; false for anything else.
bool parse_seconds(span value, int16_t* out) {
  if (value.n == 0) return false;
  long total = 0;
  for (size_t i = 0; i < value.n; ++i) {
    uint8_t c = value.p[i];
    if (c < '0' || c > '9') return false;
    total = total * 10 + (c - '0');
    if (total > INT16_MAX) return false;
  }
  *out = static_cast<int16_t>(total);
  return true;
}

// A strict dotted quad: four decimal numbers 0-255 and three dots, not 0.0.0.0. Writes its
// normal form into `out` (16 bytes).
bool parse_quad(span value, char* out) {
  unsigned parts[4] = {0, 0, 0, 0};
  int part = 0;
  size_t digits = 0;
  for (size_t i = 0; i < value.n; ++i) {
    uint8_t c = value.p[i];
    if (c == '.') {
      if (digits == 0 || part == 3) return false;
      ++part;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      parts[part] = parts[part] * 10 + (c - '0');
      if (parts[part] > 255) return false;
      ++digits;
    } else {
      return false;
    }
  }
  if (part != 3 || digits == 0) return false;
  if ((parts[0] | parts[1] | parts[2] | parts[3]) == 0) return false;
  std::snprintf(out, 16, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  return true;
}

void set_seconds(parse_context* c, span key, span value, int16_t* field, bool is_domainto) {
  int16_t seconds = 0;
  if (parse_seconds(value, &seconds)) {
    *field = seconds;
    return;
  }
  char what[120];
  if (is_domainto && *field < 0)
    std::snprintf(what, sizeof what, "is not a number of seconds (0-32767); using 4 x SOCKDELAY");
  else
    std::snprintf(what, sizeof what, "is not a number of seconds (0-32767); using %d", *field);
  report_value(c, key, value, what);
}

void set_trace_proto(net_config* config, span value) {
  config->trace = !(value.n == 0 || equals_ignore_case(value, "NONE") || equals_ignore_case(value, "0") ||
                    equals_ignore_case(value, "OFF") || equals_ignore_case(value, "NO"));
}

void set_trace_mode(parse_context* c, span key, span value) {
  if (equals_ignore_case(value, "HEADERS")) {
    c->config->trace_mode = NET_TRACE_HEADERS;
  } else if (equals_ignore_case(value, "ALL") || equals_ignore_case(value, "DUMP")) {
    c->config->trace_mode = NET_TRACE_ALL;
  } else {
    report_value(c, key, value,
                 c->config->trace_mode == NET_TRACE_ALL ? "is not HEADERS, ALL or DUMP; using ALL"
                                                        : "is not HEADERS, ALL or DUMP; using HEADERS");
  }
}

void set_trace_file(parse_context* c, span key, span value) {
  net_config* config = c->config;
  if (value.n > 0 && value.n < sizeof config->trace_file && std::memchr(value.p, 0, value.n) == nullptr) {
    std::memcpy(config->trace_file, value.p, value.n);
    config->trace_file[value.n] = '\0';
    return;
  }
  char current[4 * SHOWN_BYTES + 4], what[4 * SHOWN_BYTES + 64];
  show(text_span(config->trace_file), SHOWN_BYTES, current, sizeof current);
  std::snprintf(what, sizeof what, "is not a usable file name (1-255 bytes); using %s", current);
  report_value(c, key, value, what);
}

void parse_line(parse_context* c, span line) {
  for (size_t i = 0; i < line.n; ++i) {
    if (line.p[i] == '#' || line.p[i] == ';') {
      line.n = i;
      break;
    }
  }
  line = trim(line);
  if (line.n == 0) return;
  const uint8_t* equals = static_cast<const uint8_t*>(std::memchr(line.p, '=', line.n));
  if (equals == nullptr) {
    char shown[4 * SHOWN_BYTES + 4], what[4 * SHOWN_BYTES + 64];
    show(line, SHOWN_BYTES, shown, sizeof shown);
    std::snprintf(what, sizeof what, "\"%s\": not a KEY = VALUE line; ignored", shown);
    report_line(c, what);
    return;
  }
  span key = trim(span{line.p, static_cast<size_t>(equals - line.p)});
  span value = trim(span{equals + 1, static_cast<size_t>(line.p + line.n - equals - 1)});
  if (key.n == 0) {
    report_line(c, "no key before \"=\"; ignored");
    return;
  }
  net_config* config = c->config;
  if (equals_ignore_case(key, "SOCKDELAY")) {
    set_seconds(c, key, value, &config->sockdelay, false);
  } else if (equals_ignore_case(key, "DOMAINTO")) {
    set_seconds(c, key, value, &config->domainto, true);
  } else if (equals_ignore_case(key, "NAMESERVER")) {
    if (!parse_quad(value, config->nameserver)) report_value(c, key, value, "is not a dotted IPv4 address; ignored");
  } else if (equals_ignore_case(key, "DEBUG.PROTO")) {
    set_trace_proto(config, value);
  } else if (equals_ignore_case(key, "DEBUG.MODE")) {
    set_trace_mode(c, key, value);
  } else if (equals_ignore_case(key, "DEBUG.FILE")) {
    set_trace_file(c, key, value);
  }
  // Every other key (MY_IP, NETMASK, GATEWAY, HOSTNAME, BOOTP...) configures a PC's own
  // interface, which the host has done already: accepted and ignored.
}

// The messages about one file on standard error: the first MESSAGES_SHOWN_MAX, then a count.
struct stderr_reports {
  unsigned long count = 0;
};

void report_to_stderr(void* context, const char* message) {
  stderr_reports* reports = static_cast<stderr_reports*>(context);
  if (++reports->count <= MESSAGES_SHOWN_MAX) std::fprintf(stderr, "%s\n", message);
}

void report_not_shown(const stderr_reports& reports, const char* path) {
  if (reports.count <= MESSAGES_SHOWN_MAX) return;
  unsigned long more = reports.count - MESSAGES_SHOWN_MAX;
  char shown[4 * 200 + 4];
  show(text_span(path), 200, shown, sizeof shown);
  std::fprintf(stderr, "%s: %lu more malformed line%s not shown\n", shown, more, more == 1 ? "" : "s");
}

// Opens `path` for the configuration: the descriptor, -1 when there is no file there (try
// the next place), -2 when there is something unusable there (already reported).
int open_config(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  char shown[4 * 200 + 4];
  show(text_span(path), 200, shown, sizeof shown);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return -1;
    std::fprintf(stderr, "%s: cannot be read (%s); using the defaults\n", shown, std::strerror(errno));
    return -2;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool directory = S_ISDIR(st.st_mode);
    close(fd);
    std::fprintf(stderr, "%s: %s; using the defaults\n", shown,
                 directory ? "is a directory, not a file" : "is not a regular file");
    return -2;
  }
  return fd;
}

// Reads the file (at most CONFIG_MAX_BYTES of it) into a new block; null on failure
// (reported).
uint8_t* read_config(int fd, const char* path, size_t* count) {
  char shown[4 * 200 + 4];
  show(text_span(path), 200, shown, sizeof shown);
  struct stat st {};
  size_t size = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  if (size > CONFIG_MAX_BYTES) {
    std::fprintf(stderr, "%s: longer than %zu bytes; the rest is ignored\n", shown, CONFIG_MAX_BYTES);
    size = CONFIG_MAX_BYTES;
  }
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size + 1));
  if (bytes == nullptr) {
    std::fprintf(stderr, "%s: no memory to read it; using the defaults\n", shown);
    return nullptr;
  }
  size_t n = 0;
  while (n < size) {
    ssize_t r = read(fd, bytes + n, size - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      std::fprintf(stderr, "%s: cannot be read (%s); using the defaults\n", shown, std::strerror(errno));
      std::free(bytes);
      return nullptr;
    }
    if (r == 0) break;  // the file shrank meanwhile
    n += static_cast<size_t>(r);
  }
  *count = n;
  return bytes;
}

// The directory of the running program into `out`; false when it cannot be found.
bool program_directory(char* out, size_t size) {
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  char* slash = std::strrchr(out, '/');
  if (slash == nullptr) return false;
  if (slash == out) slash[1] = '\0';
  else *slash = '\0';
  return true;
}

// Parses the file at `path`: true when the search ends here (file used, or unusable).
bool load_from(net_config* config, const char* path) {
  int fd = open_config(path);
  if (fd == -1) return false;
  if (fd < 0) return true;
  size_t count = 0;
  uint8_t* bytes = read_config(fd, path, &count);
  close(fd);
  if (bytes != nullptr) {
    stderr_reports reports;
    net_config_parse(config, path, bytes, count, report_to_stderr, &reports);
    report_not_shown(reports, path);
    std::free(bytes);
  }
  return true;
}

}  // namespace

void net_config_parse(net_config* config, const char* file_name, const uint8_t* bytes, size_t count,
                      net_config_report report, void* context) {
  parse_context c{};
  c.config = config;
  c.report = report;
  c.report_context = context;
  show(text_span(file_name ? file_name : "WATTCP.CFG"), 200, c.file, sizeof c.file);
  if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    count -= 3;
  }
  size_t start = 0;
  c.line = 1;
  while (start < count) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(bytes + start, '\n', count - start));
    size_t length = end ? static_cast<size_t>(end - (bytes + start)) : count - start;
    parse_line(&c, span{bytes + start, length});
    start += length + 1;
    ++c.line;
  }
}

int16_t net_config_domainto(const net_config* config) {
  if (config->domainto >= 0) return config->domainto;
  int total = 4 * config->sockdelay;
  return static_cast<int16_t>(total > INT16_MAX ? INT16_MAX : total);
}

void net_config_load(net_config* config) {
  *config = net_config{};
  char path[PATH_MAX + 16];
  const char* named = std::getenv("WATTCP.CFG");
  bool have_first = false;
  if (named != nullptr && named[0] != '\0') {
    int n = std::snprintf(path, sizeof path, "%s/WATTCP.CFG", named);
    have_first = n > 0 && static_cast<size_t>(n) < sizeof path;
  } else {
    char directory[PATH_MAX];
    if (program_directory(directory, sizeof directory)) {
      int n = std::snprintf(path, sizeof path, "%s/WATTCP.CFG", directory);
      have_first = n > 0 && static_cast<size_t>(n) < sizeof path;
    }
  }
  if (have_first && load_from(config, path)) return;
  load_from(config, "WATTCP.CFG");
}
