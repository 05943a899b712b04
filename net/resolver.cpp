// net_resolve: dotted quads converted directly; other names looked up through c-ares (the
// hosts file, then DNS), IPv4 only, bounded by DOMAINTO, waiting in poll(2).
#include "net/resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "net/net.h"
#include "net/stack.h"

namespace {

// The longest name DNS can carry (253 characters, a trailing dot allowed).
constexpr size_t MAX_NAME = 254;

struct resolver_state {
  // Set only after ares_library_init succeeds, so a failed start is tried again at the next
  // lookup.
  bool library_ready = false;
  uint16_t dns_port = 0;
};
resolver_state resolver;

// The outcome of one lookup, filled in by the c-ares callback.
struct lookup {
  bool done = false;
  uint32_t address = 0;
};

bool is_dotted_char(char c) { return (c >= '0' && c <= '9') || c == '.' || c == ' ' || c == '\t' || c == '[' || c == ']'; }

// Runs inside ares_getaddrinfo, ares_process_fd or ares_destroy, so the lookup behind arg must
// outlive the channel. done is set whatever the status; address stays 0 unless an IPv4 node is
// found.
void on_addrinfo(void* arg, int status, int, ares_addrinfo* result) {
  lookup* l = static_cast<lookup*>(arg);
  l->done = true;
  if (status == ARES_SUCCESS && result != nullptr) {
    for (ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
      if (node->ai_family == AF_INET && node->ai_addr != nullptr) {
        l->address = ntohl(reinterpret_cast<sockaddr_in*>(node->ai_addr)->sin_addr.s_addr);
        break;
      }
    }
  }
  // The callback owns the result and must free it, used or not.
  if (result != nullptr) ares_freeaddrinfo(result);
}

// A name worth asking about: letters, digits, '-', '_' and dots only (so no IPv6 form, no
// blank, no control byte), and not longer than DNS allows.
bool plausible_name(const char* host) {
  // Stops counting at 255, which is enough to tell that a name is too long.
  size_t n = strnlen(host, MAX_NAME + 1);
  if (n == 0 || n > MAX_NAME) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

bool open_channel(ares_channel* channel) {
  if (!resolver.library_ready) {
    if (ares_library_init(ARES_LIB_INIT_ALL) != ARES_SUCCESS) return false;
    resolver.library_ready = true;
  }
  ares_options options{};
  char lookups[] = "fb";  // the hosts file first, then DNS
  options.lookups = lookups;
  if (ares_init_options(channel, &options, ARES_OPT_LOOKUPS) != ARES_SUCCESS) return false;
  const net_config& config = net_current_config();
  if (config.nameserver[0] != '\0') {
    char servers[32];
    if (resolver.dns_port != 0)
      std::snprintf(servers, sizeof servers, "%s:%u", config.nameserver, resolver.dns_port);
    else
      std::snprintf(servers, sizeof servers, "%s", config.nameserver);
    if (ares_set_servers_ports_csv(*channel, servers) != ARES_SUCCESS) {
      // The caller destroys the channel only after a true return, so a failure past
      // ares_init_options has to release it here.
      ares_destroy(*channel);
      return false;
    }
  }
  return true;
}

// Drives the channel until the lookup is done or `deadline` (0: none) passes.
void drive(ares_channel channel, lookup* l, int64_t deadline) {
  // The callback may already have run within ares_getaddrinfo, for instance on a hosts file match;
  // then there is nothing to wait for.
  while (!l->done) {
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    int mask = ares_getsock(channel, socks, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    int count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
      if (events != 0) fds[count++] = pollfd{socks[i], events, 0};
    }
    timeval most{1, 0}, chosen{};
    // Yields the sooner of one second and the next query time-out. With 2.5 s to that time-out and
    // 300 ms to the deadline, wait is first 1000, then cut to 300.
    timeval* until = ares_timeout(channel, &most, &chosen);
    int wait = static_cast<int>(until->tv_sec * 1000 + until->tv_usec / 1000);
    int left = net_remaining_ms(deadline);
    // A left of -1 means no deadline and must not replace wait.
    if (left >= 0 && left < wait) wait = left;
    int r = net_wait_fds(fds, count, wait);
    if (r < 0) break;
    bool any = false;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      any = true;
      // Errors and hang-ups are passed on as readable, so that c-ares meets the failure on its own
      // read and can go on from it.
      bool readable = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
      bool writable = fds[i].revents & POLLOUT;
      ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
    }
    if (!any) ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs, retries
    if (deadline != 0 && clock_ms() >= deadline) break;
  }
}

uint32_t lookup_name(const char* host) {
  ares_channel channel = nullptr;
  if (!open_channel(&channel)) return 0;
  lookup l;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = ARES_AI_NOSORT;
  ares_getaddrinfo(channel, host, nullptr, &hints, on_addrinfo, &l);
  int16_t seconds = net_config_domainto(&net_current_config());
  // Zero seconds gives deadline 0, which drive takes as no limit.
  drive(channel, &l, seconds > 0 ? clock_ms() + seconds * 1000 : 0);
  if (!l.done) l.address = 0;
  ares_destroy(channel);  // cancels what is still running; its callback sees ARES_EDESTRUCTION
  return l.address;
}

}  // namespace

// The empty text passes too; net_parse_dotted then gives 0 for it, so it causes no lookup.
bool net_is_dotted_form(const char* host) {
  for (const char* p = host; *p != '\0'; ++p)
    if (!is_dotted_char(*p)) return false;
  return true;
}

uint32_t net_parse_dotted(const char* text) {
  uint32_t address = 0;
  unsigned part = 0;
  int parts = 0;
  int digits = 0;
  for (const char* p = text;; ++p) {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '[' || c == ']') continue;
    if (c >= '0' && c <= '9') {
      part = part * 10 + static_cast<unsigned>(c - '0');
      // Checked after each digit, so part never exceeds 2559 and cannot overflow, however long the
      // text.
      if (part > 255) return 0;
      ++digits;
      continue;
    }
    // A dot or the end must follow at least one digit, which rejects "1..2" and a trailing dot; a
    // fifth number is refused before it could shift the first one out.
    if ((c != '.' && c != '\0') || digits == 0 || parts == 4) return 0;
    address = (address << 8) | part;
    ++parts;
    part = 0;
    digits = 0;
    if (c == '\0') break;
  }
  // "10.1" ends with two parts and gives 0, the same result as a valid 0.0.0.0.
  return parts == 4 ? address : 0;
}

// Read when the next lookup opens its channel, and then only if NAMESERVER is set.
void net_resolver_set_dns_port(uint16_t port) { resolver.dns_port = port; }

uint32_t net_resolve(const char* host) {
  if (host == nullptr) return 0;
  // A malformed quad such as "1.2.3" ends here with 0 and is never looked up as a name.
  if (net_is_dotted_form(host)) return net_parse_dotted(host);
  if (!plausible_name(host)) return 0;
  return lookup_name(host);
}
