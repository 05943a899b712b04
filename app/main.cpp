// varnel: the program's start and end. Banner, the network stack, the command line, the
// server's address, the conversation, and the exit status.
#include <cstdio>
#include <cstring>

#include "app/args.h"
#include "chat/chat_loop.h"
#include "net/net.h"
#include "pc/cp932.h"
#include "pc/dos.h"

namespace {

constexpr char banner[] = "Varnel client for DOS version 0.01, Created by ZENTAR.\n";
constexpr char usage[] = "usage : varnel [server] {{[port]} [name]}\n";

// "Could not resolve host '%s'\n" with the host as typed, its unprintable bytes as \xNN so
// that an argument cannot send the terminal escape sequences. Written in pieces: the host
// can be as long as the system allows an argument to be.
void report_unresolved(const char* host) {
  std::fputs("Could not resolve host '", stderr);
  size_t len = std::strlen(host);
  char piece[256];
  while (len > 0) {
    size_t done = app_safe_text(host, len, piece, sizeof piece);
    std::fputs(piece, stderr);
    host += done;
    len -= done;
  }
  std::fputs("'\n", stderr);
}

}  // namespace

// Exit status: 1 for a wrong command line, an unresolvable server or a conversation that
// could not begin; 0 after a conversation; the stack's own when it ends the program.
int main(int argc, char** argv) {
  dos_init_streams();
  std::fputs(banner, stdout);
  if (cp932_init() != 0) {
    std::fputs("ERROR: no code page 932 conversion (iconv CP932) on this system\n", stderr);
    return 1;
  }
  net_trace_init();
  net_init();

  app_args args;
  if (app_parse_args(argc, argv, &args) != 0) {
    std::fputs(usage, stdout);
    return 1;
  }
  uint32_t address = net_resolve(args.server);
  if (address == 0) {
    report_unresolved(args.server);
    return 1;
  }
  return run_chat(address, args.port, args.nickname) == -1 ? 1 : 0;
}
