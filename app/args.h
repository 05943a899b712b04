// The command line of varnel: server, port and nickname from one to three arguments.
#pragma once
#include <cstddef>
#include <cstdint>

// The port when the command line gives none.
constexpr uint16_t APP_DEFAULT_PORT = 3155;

struct app_args {
  const char* server = nullptr;    // the first argument, as typed
  uint16_t port = APP_DEFAULT_PORT;
  const char* nickname = nullptr;  // the argument, whole (run_chat cuts it), or the default
};

// What the command line asks for.
enum app_command : uint8_t {
  APP_CHAT,     // a conversation: *out filled
  APP_USAGE,    // none or more than three arguments, or a server beginning with "-"
  APP_HELP,     // "--help" alone
  APP_VERSION,  // "--version" alone
  APP_SETTINGS,  // "--settings" alone: the settings in force and where each came from
};

// Parses argv (program name first). The texts of *out point into argv or at the built-in
// default. A host name never begins with "-", so such a first argument is no server; a
// port may ("-1" is 65535).
app_command app_parse_args(int argc, const char* const* argv, app_args* out);

// The port argument as a number: leading white space skipped, one optional sign, decimal
// digits accumulated with 32-bit wrap-around, "-" negates, the low 16 bits kept. 0 when
// the text has no leading digits.
uint16_t app_port_value(const char* text);
