// WATTCP.CFG: its keys over the shared line reader (text/key_value), and the lookup and
// reading of the file. Malformed lines get a message naming file, line and key.
#include "net/config.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/key_value.h"
#include "text/key_value_file.h"

namespace {

// The largest file read; anything after it is ignored (the file is read once, at start-up).
constexpr size_t CONFIG_MAX_BYTES = 16u << 20;

using span = key_value_span;

// A count of seconds 0-32767 in decimal digits only; false for anything else.
bool parse_seconds(span value, int16_t* out) {
  int32_t seconds = 0;
  if (!key_value_number(value, INT16_MAX, &seconds)) return false;
  *out = static_cast<int16_t>(seconds);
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

void set_seconds(const key_value_text* text, span key, span value, int16_t* field, bool is_domainto) {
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
  key_value_reject(text, key, value, what);
}

void set_trace_proto(net_config* config, span value) {
  config->trace = !(value.n == 0 || key_value_is(value, "NONE") || key_value_is(value, "0") ||
                    key_value_is(value, "OFF") || key_value_is(value, "NO"));
}

void set_trace_mode(net_config* config, const key_value_text* text, span key, span value) {
  if (key_value_is(value, "HEADERS")) {
    config->trace_mode = NET_TRACE_HEADERS;
  } else if (key_value_is(value, "ALL") || key_value_is(value, "DUMP")) {
    config->trace_mode = NET_TRACE_ALL;
  } else {
    key_value_reject(text, key, value,
                     config->trace_mode == NET_TRACE_ALL ? "is not HEADERS, ALL or DUMP; using ALL"
                                                         : "is not HEADERS, ALL or DUMP; using HEADERS");
  }
}

void set_trace_file(net_config* config, const key_value_text* text, span key, span value) {
  if (value.n > 0 && value.n < sizeof config->trace_file && std::memchr(value.p, 0, value.n) == nullptr) {
    std::memcpy(config->trace_file, value.p, value.n);
    config->trace_file[value.n] = '\0';
    return;
  }
  char current[key_value_shown_size(KEY_VALUE_SHOWN)], what[key_value_shown_size(KEY_VALUE_SHOWN) + 64];
  key_value_show(key_value_of(config->trace_file), KEY_VALUE_SHOWN, current, sizeof current);
  std::snprintf(what, sizeof what, "is not a usable file name (1-255 bytes); using %s", current);
  key_value_reject(text, key, value, what);
}

// One "KEY = VALUE" line of the file, for key_value_read.
void set_key(void* parser, const key_value_text* text, span key, span value) {
  net_config* config = static_cast<net_config*>(parser);
  if (key_value_is(key, "SOCKDELAY")) {
    set_seconds(text, key, value, &config->sockdelay, false);
  } else if (key_value_is(key, "DOMAINTO")) {
    set_seconds(text, key, value, &config->domainto, true);
  } else if (key_value_is(key, "NAMESERVER")) {
    if (!parse_quad(value, config->nameserver))
      key_value_reject(text, key, value, "is not a dotted IPv4 address; ignored");
  } else if (key_value_is(key, "DEBUG.PROTO")) {
    set_trace_proto(config, value);
  } else if (key_value_is(key, "DEBUG.MODE")) {
    set_trace_mode(config, text, key, value);
  } else if (key_value_is(key, "DEBUG.FILE")) {
    set_trace_file(config, text, key, value);
  }
  // Every other key (MY_IP, NETMASK, GATEWAY, HOSTNAME, BOOTP...) configures a PC's own
  // interface, which the host has done already: accepted and ignored.
}

// The directory of the running program into `out`; false when it cannot be found.
bool program_directory(char* out, size_t size) {
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  char* slash = std::strrchr(out, '/');
  if (slash == nullptr) return false;
  if (slash == out)
    slash[1] = '\0';
  else
    *slash = '\0';
  return true;
}

// Parses the file at `path`: true when the search ends here (file used, or unusable).
bool load_from(net_config* config, const char* path) {
  key_value_file file;
  key_value_file_result result = key_value_file_read(path, CONFIG_MAX_BYTES, KEY_VALUE_ABSENCE_QUIET, &file);
  if (result == KEY_VALUE_FILE_MISSING) return false;
  if (result == KEY_VALUE_FILE_READ) {
    key_value_tally tally;
    net_config_parse(config, path, file.bytes, file.count, key_value_to_stderr, &tally);
    key_value_tally_end(&tally, path);
    key_value_file_free(&file);
  }
  return true;
}

}  // namespace

void net_config_parse(net_config* config, const char* file_name, const uint8_t* bytes, size_t count,
                      net_config_report report, void* context) {
  key_value_read(file_name ? file_name : "WATTCP.CFG", bytes, count, set_key, config, report, context);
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
