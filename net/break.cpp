// The table of open connections and the two ways it is emptied at the end: the break
// handler (Ctrl-C, SIGINT, SIGTERM, SIGHUP) and the shutdown run at exit. Both reset.
#include <sys/socket.h>
#include <unistd.h>

#include "net/stack.h"
#include "net/trace.h"
#include "pc/dos.h"

namespace {

// More than the program ever holds (one); a socket beyond it is still closed by the kernel
// at exit, only with a FIN instead of a reset.
constexpr int TABLE_SIZE = 16;

struct table_state {
  int fds[TABLE_SIZE] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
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

void net_shutdown() {
  net_table_reset_all();
  net_trace_stop();
}

void net_break_handler(break_kind) { net_shutdown(); }
