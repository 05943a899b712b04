// The chat loop's idle wait: on the connection and the keyboard together (kept apart so
// that programs without the keyboard link the stack without it).
#include "net/net.h"
#include "pc/keyboard.h"

void net_idle(net_socket* s) { dos_idle_wait(s->fd, 1000); }
