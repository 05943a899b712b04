// The stack's configuration file WATTCP.CFG: its settings, the parser over a byte range and
// the lookup of the file (environment variable, program directory, current directory).
#pragma once
#include <cstddef>
#include <cstdint>

enum net_trace_mode : int8_t { NET_TRACE_HEADERS = 0, NET_TRACE_ALL };

// The settings the stack honours; a default-constructed value holds the defaults.
struct net_config {
  int16_t sockdelay = 30;      // SOCKDELAY: seconds the waits may take; 0: no limit
  int16_t domainto = -1;       // DOMAINTO: seconds for a name lookup; -1: 4 x SOCKDELAY
  char nameserver[16] = "";    // NAMESERVER: a dotted quad, "" for the host's own servers
  bool trace = false;          // DEBUG.PROTO turned the packet trace on
  net_trace_mode trace_mode = NET_TRACE_ALL;  // DEBUG.MODE
  char trace_file[256] = "WATTCP.DBG";        // DEBUG.FILE
};

// Receives one complete message about a malformed line (no line end).
using net_config_report = void (*)(void* context, const char* message);

// Applies the lines of a configuration text over *config, the later of two equal keys
// winning; each malformed line is reported as "<file_name>:<line>: <what>" and changes
// nothing. Pure: any bytes, any length.
void net_config_parse(net_config* config, const char* file_name, const uint8_t* bytes, size_t count,
                      net_config_report report, void* context);

// Seconds a name lookup may take: DOMAINTO, else four times SOCKDELAY (0: no limit).
int16_t net_config_domainto(const net_config* config);

// Finds WATTCP.CFG and parses it into *config (reset to the defaults first); messages about
// it go to standard error. A missing file leaves the defaults and prints nothing.
void net_config_load(net_config* config);
