// varnel-server [port] | --help: a small chat room on 127.0.0.1 for the demo and for tests. Port 0
// takes a free port; the port in use is printed as "listening on 127.0.0.1:PORT".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server/server.h"

namespace {

constexpr char USAGE[] = "usage : varnel-server [port]\n";
constexpr char SUMMARY[] =
    "A chat room for varnel on 127.0.0.1: port 3155 unless given, 0 for any free port.\n"
    "Once listening it prints \"listening on 127.0.0.1:PORT\" and serves until a signal ends it.\n";
constexpr unsigned DEFAULT_PORT = 3155;

// A port given as 0 to 65535 in decimal digits only; -1 for anything else.
long parse_port(const char* text) {
  long value = 0;
  if (text[0] == 0) return -1;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    if (value > 65535) return -1;
  }
  return value;
}

// A non-blocking socket listening on 127.0.0.1:port; -1 after a message on failure.
int listen_on(unsigned port, unsigned* bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::perror("varnel-server: socket");
    return -1;
  }
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "varnel-server: cannot listen on 127.0.0.1:%u: %s\n", port, std::strerror(errno));
    close(fd);
    return -1;
  }
  *bound = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

// Status 1 for a wrong command line or a port that cannot be had; 0 after --help;
// otherwise it serves until it is stopped by a signal.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, stdout);
    std::fputs(SUMMARY, stdout);
    return 0;
  }
  long port = argc == 2 ? parse_port(argv[1]) : argc == 1 ? long{DEFAULT_PORT} : -1;
  if (port < 0) {
    std::fputs(USAGE, stderr);
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  unsigned bound = 0;
  int fd = listen_on(static_cast<unsigned>(port), &bound);
  if (fd < 0) return 1;
  std::printf("listening on 127.0.0.1:%u\n", bound);
  std::fflush(stdout);
  return clients_run(fd);
}
