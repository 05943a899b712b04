// The table of open connections and the two ways it is emptied at the end: the break
// handler (Ctrl-C, SIGINT, SIGTERM, SIGHUP) and the shutdown run at exit. Both reset.
#include <sys/socket.h>
#include <unistd.h>

#include "net/stack.h"
#include "net/trace.h"
#include "pc/dos.h"

void net_break_handler(dos_break_kind kind);
void net_shutdown();

namespace {

// More than the program ever holds (one); a socket beyond it is still closed by the kernel
// at exit, only with a FIN instead of a reset.
constexpr int table_size = 16;

struct table_state {
  int fds[table_size] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};
table_state table;

}  // namespace

void net_table_add(int fd) {
  for (int& slot : table.fds) {
    if (slot < 0) {
      slot = fd;
      return;
    }
  }
}

void net_table_remove(int fd) {
  for (int& slot : table.fds)
    if (slot == fd) slot = -1;
}

void net_abort_fd(int fd) {
  struct linger hard {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(fd);
}

void net_table_reset_all() {
  for (int& slot : table.fds) {
    if (slot >= 0) {
      net_abort_fd(slot);
      slot = -1;
    }
  }
}

// Runs from dos_check_break; dos_check_break then writes "Terminating program" and exits.
void net_break_handler(dos_break_kind) {
  net_table_reset_all();
  net_trace_stop();
}

void net_shutdown() {
  net_table_reset_all();
  net_trace_stop();
}
