// Benchmark: varnel-server's CPU per delivered frame with 64 members, 4 of them sending SAY
// frames as fast as they are taken and all reading, against a floor measured in the same
// run: a minimal relay (a poll loop that forwards each read's whole frames to every other
// member) fed the same load. CPU is each server process's own, from /proc/PID/schedstat.
// Every member must get every frame, in each sender's order; the exit status is 1 if not.
//   server_relay [runs] [frames]   (default 5 runs of each, 40000 SAY frames a run)
// The last line is the figure for the benchmark table: label, measured, unit, floor, and
// the goal as the largest allowed ratio measured / floor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "tests/e2e/e2e_support.h"

namespace {

constexpr int MEMBERS = 64;
constexpr int SENDERS = 4;
constexpr size_t TEXT_SIZE = 32;  // bytes of each SAY's text
constexpr double GOAL_RATIO = 2.0;

// The floor: every whole frame read from one member goes to every other member.
[[noreturn]] void relay(int listen_fd) {
  std::vector<pollfd> fds(MEMBERS);
  for (pollfd& p : fds) p = {accept(listen_fd, nullptr, nullptr), POLLIN, 0};
  std::vector<std::string> partial(MEMBERS);
  static char buf[65536];
  for (;;) {
    poll(fds.data(), fds.size(), -1);
    for (int i = 0; i < MEMBERS; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) _exit(0);
      std::string& held = partial[i];
      held.append(buf, static_cast<size_t>(n));
      size_t end = held.rfind("\n\n");
      if (end == std::string::npos) continue;
      for (int j = 0; j < MEMBERS; ++j)
        if (j != i) send(fds[j].fd, held.data(), end + 2, MSG_NOSIGNAL);  // blocking: sends it all
      held.erase(0, end + 2);
    }
  }
}

// CPU time a process has run, in ns; -1 when it cannot be read.
long long cpu_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  in >> ns;
  return ns;
}

struct member {
  member() = default;
  member(const member&) = delete;
  member& operator=(const member&) = delete;
  ~member() {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  std::string out;  // to send
  size_t sent = 0;
  std::string in;  // received, not yet a whole frame
  long next[SENDERS] = {};
  long frames = 0;   // SAY frames received
  long others = 0;   // other frames received
  bool fault = false;  // one came out of a sender's order
};

// Takes the whole frames in m.in: each SAY's last line is "sender number".
void take(member& m) {
  size_t at = 0;
  for (;;) {
    const char* base = m.in.data();
    const void* end = memmem(base + at, m.in.size() - at, "\n\n", 2);
    if (!end) break;
    size_t stop = static_cast<size_t>(static_cast<const char*>(end) - base);
    if (m.in.compare(at, 4, "SAY\n") == 0) {
      size_t text = m.in.rfind('\n', stop - 1) + 1;
      int sender = std::atoi(base + text);
      long number = std::atol(std::strchr(base + text, ' ') + 1);
      if (sender < 0 || sender >= SENDERS || number != m.next[sender]) m.fault = true;
      if (sender >= 0 && sender < SENDERS) m.next[sender] = number + 1;
      ++m.frames;
    } else {
      ++m.others;
    }
    at = stop + 2;
  }
  m.in.erase(0, at);
}

// One poll loop over every member until each has sent everything and received `says(i)`
// SAY frames and `others(i)` other frames; false when nothing moves for 20 s.
template <typename Says, typename Others>
bool pump(std::vector<member>& all, Says says, Others others) {
  std::vector<pollfd> fds(all.size());
  static char buf[65536];
  for (;;) {
    bool done = true;
    for (size_t i = 0; i < all.size(); ++i) {
      done = done && all[i].frames >= says(i) && all[i].others >= others(i) && all[i].sent == all[i].out.size();
      fds[i] = {all[i].fd, static_cast<short>(POLLIN | (all[i].sent < all[i].out.size() ? POLLOUT : 0)), 0};
    }
    if (done) return true;
    if (poll(fds.data(), fds.size(), 20000) <= 0) {
      std::fprintf(stderr, "nothing moved for 20 s\n");
      return false;
    }
    for (size_t i = 0; i < all.size(); ++i) {
      member& m = all[i];
      if (fds[i].revents & POLLOUT) {
        ssize_t n = send(m.fd, m.out.data() + m.sent, m.out.size() - m.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) m.sent += static_cast<size_t>(n);
      }
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = recv(m.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
          std::fprintf(stderr, "member %zu was dropped\n", i);
          return false;
        }
        if (n > 0) {
          m.in.append(buf, static_cast<size_t>(n));
          take(m);
        }
      }
    }
  }
}

int connect_to(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string frames_of(int sender, long count) {
  std::string out;
  char text[64];
  for (long n = 0; n < count; ++n) {
    int len = std::snprintf(text, sizeof text, "%d %ld ", sender, n);
    out += "SAY\n";
    out.append(text, static_cast<size_t>(len));
    out.append(TEXT_SIZE - static_cast<size_t>(len), 'x');
    out += "\n\n";
  }
  return out;
}

struct outcome {
  double ns_per_frame = 0;
  long long delivered = 0;
  bool ok = false;
};

// Runs the load through the server at `port` (process `pid`). `joins`: varnel-server, whose
// members send BEGIN first and whose senders get their own frames back.
outcome load(uint16_t port, pid_t pid, bool joins, long frames) {
  outcome r;
  std::vector<member> all(MEMBERS);
  for (int i = 0; i < MEMBERS; ++i) {
    all[i].fd = connect_to(port);
    if (all[i].fd < 0) return r;
  }
  if (joins) {
    // One after the other, each BEGIN answered by the welcome; a LOGON of every later
    // member follows.
    for (int i = 0; i < MEMBERS; ++i) {
      member& m = all[i];
      std::string begin = "BEGIN\nm" + std::to_string(i) + "\n\n";
      if (send(m.fd, begin.data(), begin.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(begin.size())) return r;
      std::string got;
      char buf[4096];
      while (got.find("\n\n") == std::string::npos) {
        ssize_t n = recv(m.fd, buf, sizeof buf, 0);
        if (n <= 0) return r;
        got.append(buf, static_cast<size_t>(n));
      }
      m.in = got.substr(got.find("\n\n") + 2);
      take(m);
    }
  }
  if (joins && !pump(all, [](size_t) { return 0L; }, [](size_t i) { return static_cast<long>(MEMBERS - 1 - i); }))
    return r;
  for (int s = 0; s < SENDERS; ++s) all[s * (MEMBERS / SENDERS)].out = frames_of(s, frames / SENDERS);
  long per_sender = frames / SENDERS;
  auto expected = [&](size_t i) {
    bool sender = i % (MEMBERS / SENDERS) == 0;
    return per_sender * (SENDERS - (sender && !joins ? 1 : 0));
  };
  long long before = cpu_ns(pid);
  bool moved = pump(all, expected, [](size_t) { return 0L; });
  long long after = cpu_ns(pid);
  r.ok = moved && before >= 0 && after >= 0;
  for (size_t i = 0; i < all.size(); ++i) {
    member& m = all[i];
    r.delivered += m.frames;
    if (m.fault || m.frames != expected(i)) r.ok = false;
  }
  if (r.delivered > 0) r.ns_per_frame = static_cast<double>(after - before) / static_cast<double>(r.delivered);
  return r;
}

outcome run_relay(long frames) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, MEMBERS) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) relay(fd);
  close(fd);
  outcome r = load(ntohs(a.sin_port), pid, false, frames);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return r;
}

outcome run_server(long frames) {
  e2e::server_process server;
  if (!server.start()) return {};
  return load(server.port, server.pid, true, frames);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bench::print_build_note();
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  long frames = argc > 2 ? std::atol(argv[2]) : 40000;
  if (runs < 1 || frames < SENDERS) {
    std::fprintf(stderr, "usage: server_relay [runs] [frames]\n");
    return 2;
  }
  std::vector<double> server_ns, relay_ns, ratios;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    outcome s = run_server(frames);
    outcome r = run_relay(frames);
    std::printf("run %d: varnel-server %.1f ns per frame (%lld delivered%s), relay %.1f ns (%lld delivered%s), ratio %.2f\n",
                i + 1, s.ns_per_frame, s.delivered, s.ok ? "" : ", FRAMES LOST OR OUT OF ORDER", r.ns_per_frame,
                r.delivered, r.ok ? "" : ", FRAMES LOST OR OUT OF ORDER", s.ns_per_frame / r.ns_per_frame);
    ok = ok && s.ok && r.ok;
    server_ns.push_back(s.ns_per_frame);
    relay_ns.push_back(r.ns_per_frame);
    ratios.push_back(s.ns_per_frame / r.ns_per_frame);
  }
  std::printf("%d members, %d senders, %ld SAY frames a run: median varnel-server %.1f ns, relay %.1f ns per "
              "delivered frame; median ratio %.2f (goal: at most %.1f)\n",
              MEMBERS, SENDERS, frames, median(server_ns), median(relay_ns), median(ratios), GOAL_RATIO);
  std::printf("@figure\tvarnel-server, %d members, CPU per delivered frame\t%.1f\tns\t%.1f\t%.1f\n", MEMBERS,
              median(server_ns), median(relay_ns), GOAL_RATIO);
  if (!ok) std::fprintf(stderr, "server_relay: frames were lost or came out of order\n");
  return ok ? 0 : 1;
}
