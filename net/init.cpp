// Starting the stack: net_trace_init and net_init, and the configuration they read.
#include <cstdlib>

#include "net/net.h"
#include "net/stack.h"
#include "net/trace.h"
#include "pc/bios.h"
#include "pc/dos.h"

namespace {

struct init_state {
  net_config config;
  bool shutdown_registered = false;
};
init_state init;

}  // namespace

const net_config& net_current_config() { return init.config; }

void net_trace_init() { net_trace_allow(); }

void net_init() {
  net_config_load(&init.config);
  // True also when the trace was not allowed or not configured, so only a trace file that cannot
  // be opened ends the program here.
  if (!net_trace_start(&init.config)) {
    bios_teletype("ERROR:unable to open debug file!\n");
    dos_exit(3, nullptr);
  }
  dos_set_break_handler(net_break_handler);
  // atexit keeps each registration, so the flag stops a second net_init from queueing net_shutdown
  // twice.
  if (!init.shutdown_registered) {
    std::atexit(net_shutdown);
    init.shutdown_registered = true;
  }
}

int16_t net_socket_delay() { return init.config.sockdelay; }
