// The packet trace: a readable text log of the connection's events and, in ALL mode, of the
// bytes sent and received, escaped so that the file never holds a raw peer byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/config.h"

// Lets net_trace_start open a trace (net_trace_init calls it).
void net_trace_allow();
// Closes an earlier trace and opens the one `config` asks for (when allowed). False when
// the file cannot be created.
bool net_trace_start(const net_config* config);
// Writes one event line: what happened, the peer, and an optional detail (a static text).
void net_trace_event(const char* what, uint32_t address, uint16_t port, const char* detail);
// Writes a "sent"/"received" line with the count and, in ALL mode, the bytes escaped.
void net_trace_data(const char* direction, const uint8_t* bytes, size_t count);
// Ends the trace (flushes and closes the file).
void net_trace_stop();
// When a write to the trace file failed (a full disk, the file-size limit), the trace stopped
// there: writes once to standard error "varnel: the trace file <path> cannot be written:
// <reason>; the trace stopped there", the path's unprintable bytes escaped. Nothing otherwise.
// Called once the console has closed.
void net_trace_report();
