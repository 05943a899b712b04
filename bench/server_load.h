// The load of the server benchmarks: members on 127.0.0.1 of varnel-server or of a minimal
// relay (the floor: a poll loop that forwards each read's whole frames to every other
// member), some of them sending SAY frames at a pace or as fast as they are taken, all of
// them reading, one of them saying a timed line now and then and another timing its
// arrival. Every member must get every sender's frames, in order. CPU is the server
// process's own, from /proc/PID/schedstat; its peak resident memory from /proc/PID/status.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/proc_stats.h"
#include "tests/e2e/e2e_support.h"

namespace server_load {

constexpr size_t TEXT_SIZE = 32;  // bytes of each SAY's text
constexpr int MOST_SENDERS = 8;
constexpr int QUIET_MS = 20000;  // a run in which nothing moves this long has failed

// The floor: every whole frame read from one member goes to every other member.
[[noreturn]] inline void relay(int listen_fd, int members) {
  std::vector<pollfd> fds(static_cast<size_t>(members));
  for (pollfd& p : fds) p = {accept(listen_fd, nullptr, nullptr), POLLIN, 0};
  std::vector<std::string> partial(static_cast<size_t>(members));
  static char buf[65536];
  for (;;) {
    poll(fds.data(), fds.size(), -1);
    for (int i = 0; i < members; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) _exit(0);
      std::string& held = partial[i];
      held.append(buf, static_cast<size_t>(n));
      size_t end = held.rfind("\n\n");
      if (end == std::string::npos) continue;
      for (int j = 0; j < members; ++j)
        if (j != i) send(fds[j].fd, held.data(), end + 2, MSG_NOSIGNAL);  // blocking: sends it all
      held.erase(0, end + 2);
    }
  }
}

// What the run asks for.
struct spec {
  int members = 64;
  int senders = 4;         // spread over the members
  double rate = 0;         // frames a second from all senders; 0: as fast as they are taken
  long frames = 20000;     // frames from all senders together
  int64_t ping_every_us = 0;  // 0: no timed lines
};

struct outcome {
  double ns_per_frame = 0;
  long long delivered = 0;
  std::vector<double> latency_ms;
  long peak_rss_kb = -1;
  double seconds = 0;  // from the first frame sent to the last one read
  bool ok = false;
};

struct member {
  int fd = -1;
  std::string out;  // to send (the sender thread's)
  size_t sent = 0;
  std::string in;  // received, not yet a whole frame (its reader's)
  long next[MOST_SENDERS] = {};
  long frames = 0;  // SAY frames of the senders received
  long others = 0;  // other frames received
  bool fault = false;
  std::vector<double> latency_ms;  // of the timed lines received
  ~member() {
    if (fd >= 0) close(fd);
  }
};

// A decimal number at `p`, and where it ends.
inline long number_at(const char* p, const char** end) {
  long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
  *end = p;
  return n;
}

// Takes the whole frames in m.in: a sender's SAY ends with the line "sender number ...", a
// timed line with "ping microseconds". One pass over the bytes: a line at a time.
inline void take(member& m) {
  const char* base = m.in.data();
  const char* stop = base + m.in.size();
  const char* frame = base;  // the start of the frame being read
  const char* line = base;   // the start of its current line
  for (const char* p = base; p < stop;) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
    if (!lf || lf + 1 >= stop) break;  // the frame's end is not here yet
    if (lf[1] != '\n') {
      line = lf + 1;
      p = lf + 1;
      continue;
    }
    // The frame ends at lf; its last line starts at `line`.
    if (std::memcmp(frame, "SAY\n", 4) == 0 && line > frame) {
      if (std::memcmp(line, "ping ", 5) == 0) {
        const char* end;
        m.latency_ms.push_back(static_cast<double>(clock_us() - number_at(line + 5, &end)) / 1000.0);
      } else {
        const char* end;
        long sender = number_at(line, &end);
        long n = number_at(end + 1, &end);
        if (sender >= MOST_SENDERS || n != m.next[sender]) m.fault = true;
        if (sender < MOST_SENDERS) m.next[sender] = n + 1;
        ++m.frames;
      }
    } else {
      ++m.others;
    }
    frame = line = p = lf + 2;
  }
  m.in.erase(0, static_cast<size_t>(frame - base));
}

inline int connect_to(uint16_t port) {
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

inline std::string frame_of(int sender, long n) {
  char text[64];
  int len = std::snprintf(text, sizeof text, "%d %ld ", sender, n);
  std::string f = "SAY\n";
  f.append(text, static_cast<size_t>(len));
  f.append(TEXT_SIZE - static_cast<size_t>(len), 'x');
  return f + "\n\n";
}

// Sends what `m` has to send without blocking; false when the connection failed.
inline bool push(member& m) {
  if (m.sent == m.out.size()) return true;
  ssize_t n = send(m.fd, m.out.data() + m.sent, m.out.size() - m.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) m.sent += static_cast<size_t>(n);
  if (m.sent == m.out.size()) {
    m.out.clear();
    m.sent = 0;
  }
  return n >= 0 || errno == EAGAIN;
}

// Reads for the members `mine` until done(i) holds for each, or `stop` is set, or nothing
// moves for QUIET_MS; false then.
template <typename Done>
bool read_until(std::vector<std::unique_ptr<member>>& all, const std::vector<size_t>& mine, Done done_for,
                const std::atomic<bool>& stop) {
  std::vector<pollfd> fds(mine.size());
  static thread_local char buf[65536];
  int64_t quiet_since = clock_us();
  for (;;) {
    bool done = true;
    for (size_t k = 0; k < mine.size(); ++k) {
      done = done && done_for(mine[k]);
      fds[k] = {all[mine[k]]->fd, POLLIN, 0};
    }
    if (done) return true;
    if (stop) return false;
    if (poll(fds.data(), fds.size(), 100) <= 0) {
      if (clock_us() - quiet_since > int64_t{QUIET_MS} * 1000) return false;
      continue;
    }
    quiet_since = clock_us();
    for (size_t k = 0; k < mine.size(); ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      member& m = *all[mine[k]];
      ssize_t n = recv(m.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return false;  // dropped
      if (n > 0) {
        m.in.append(buf, static_cast<size_t>(n));
        take(m);
      }
    }
  }
}

// Runs the load `s` through the server at `port` (process `pid`). `joins`: varnel-server,
// whose members send BEGIN first and whose senders get their own frames back.
inline outcome run(uint16_t port, pid_t pid, bool joins, const spec& s) {
  outcome r;
  std::vector<std::unique_ptr<member>> all;
  for (int i = 0; i < s.members; ++i) {
    all.push_back(std::make_unique<member>());
    all.back()->fd = connect_to(port);
    if (all.back()->fd < 0) return r;
  }
  std::atomic<bool> stop{false};
  if (joins) {
    // One after the other, each BEGIN answered by the welcome; a LOGON of every later
    // member follows.
    for (int i = 0; i < s.members; ++i) {
      member& m = *all[static_cast<size_t>(i)];
      std::string begin = "BEGIN\nm" + std::to_string(i) + "\n\n";
      if (send(m.fd, begin.data(), begin.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(begin.size())) return r;
      while (m.in.find("\n\n") == std::string::npos) {
        char buf[4096];
        ssize_t n = recv(m.fd, buf, sizeof buf, 0);
        if (n <= 0) return r;
        m.in.append(buf, static_cast<size_t>(n));
      }
      m.in.erase(0, m.in.find("\n\n") + 2);
      take(m);
    }
    std::vector<size_t> everyone;
    for (size_t i = 0; i < all.size(); ++i) everyone.push_back(i);
    auto logons = [&](size_t i) { return all[i]->others >= static_cast<long>(s.members) - 1 - static_cast<long>(i); };
    if (!read_until(all, everyone, logons, stop)) return r;
    for (auto& m : all) m->others = 0;
  }
  const int spread = s.members / s.senders;
  auto is_sender = [&](size_t i) { return static_cast<int>(i) % spread == 0 && static_cast<int>(i) / spread < s.senders; };
  const long per_sender = s.frames / s.senders;
  const long says = per_sender * s.senders;
  // Who gets how many: every sender's frames, but a sender its own only from varnel-server.
  auto expected = [&](size_t i) { return says - (is_sender(i) && !joins ? per_sender : 0); };
  size_t pinger = 1, measurer = 2;  // neither is a sender (spread >= 2)

  // Enough readers that the members read faster than a server can send.
  const int readers = s.members >= 64 ? 8 : s.members >= 32 ? 6 : 4;
  std::vector<std::vector<size_t>> owned(static_cast<size_t>(readers));
  for (size_t i = 0; i < all.size(); ++i) owned[i % static_cast<size_t>(readers)].push_back(i);
  std::atomic<int> finished{0}, failed{0};
  long long before = bench::proc_cpu_ns(pid);
  int64_t started_us = clock_us();
  std::vector<std::thread> threads;
  for (auto& mine : owned)
    threads.emplace_back([&, mine] {
      if (!read_until(all, mine, [&](size_t i) { return all[i]->frames >= expected(i); }, stop)) ++failed;
      ++finished;
    });
  // The senders, paced or as fast as they are taken, and the timed lines meanwhile.
  bool sent_ok = true;
  {
    std::vector<long> next(static_cast<size_t>(s.senders), 0);
    int64_t start = clock_us(), next_ping = start;
    for (;;) {
      int64_t now = clock_us();
      bool all_sent = true;
      for (int k = 0; k < s.senders; ++k) {
        member& m = *all[static_cast<size_t>(k * spread)];
        long due = s.rate > 0 ? std::min<long>(per_sender, static_cast<long>(static_cast<double>(now - start) * s.rate /
                                                                             s.senders / 1e6) + 1)
                              : per_sender;
        // As fast as taken: keep a few frames ahead of what the socket took.
        while (next[k] < due && m.out.size() - m.sent < 65536) m.out += frame_of(k, next[k]++);
        if (!push(m)) sent_ok = false;
        all_sent = all_sent && next[k] == per_sender && m.sent == m.out.size();
      }
      bool delivered = finished == readers;
      if (s.ping_every_us > 0 && now >= next_ping && !delivered) {
        all[pinger]->out += "SAY\nping " + std::to_string(now) + "\n\n";
        next_ping += s.ping_every_us;
      }
      if (!push(*all[pinger])) sent_ok = false;
      bool pinging = s.ping_every_us > 0 && !delivered;  // timed lines go on until all is read
      if ((all_sent && all[pinger]->out.empty() && !pinging) || !sent_ok) break;
      if (delivered) break;  // all read, or the readers gave up
      std::vector<pollfd> fds;
      bool held_back = false;  // some sender's socket takes no more now
      for (int k = 0; k < s.senders; ++k) {
        member& m = *all[static_cast<size_t>(k * spread)];
        held_back = held_back || m.sent < m.out.size();
        fds.push_back({m.fd, static_cast<short>(m.sent < m.out.size() ? POLLOUT : 0), 0});
      }
      // Paced: wake for the next frames due (every millisecond); as fast as taken: at once
      // while the sockets take everything, else when one takes more (or a timed line is due).
      int wait_ms = s.rate > 0 ? 1 : held_back ? 100 : 0;
      if (s.ping_every_us > 0)
        wait_ms = std::min(wait_ms, static_cast<int>(std::max<int64_t>(0, (next_ping - clock_us()) / 1000)));
      if (wait_ms > 0 || held_back) poll(fds.data(), fds.size(), wait_ms);
    }
  }
  for (int64_t end = clock_us() + int64_t{QUIET_MS} * 1000; finished < readers && clock_us() < end;) {
    pollfd none{-1, 0, 0};
    poll(&none, 0, 5);
  }
  r.seconds = static_cast<double>(clock_us() - started_us) / 1e6;
  stop = true;
  for (std::thread& t : threads) t.join();
  long long after = bench::proc_cpu_ns(pid);
  r.ok = sent_ok && failed == 0 && before >= 0 && after >= 0;
  for (size_t i = 0; i < all.size(); ++i) {
    member& m = *all[i];
    r.delivered += m.frames;
    if (m.fault || m.frames != expected(i)) r.ok = false;
  }
  r.latency_ms = all[measurer]->latency_ms;
  if (r.delivered > 0) r.ns_per_frame = static_cast<double>(after - before) / static_cast<double>(r.delivered);
  r.peak_rss_kb = static_cast<long>(bench::proc_status_field(pid, "VmHWM"));
  return r;
}

inline outcome run_relay(const spec& s) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, s.members) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) relay(fd, s.members);
  close(fd);
  outcome r = run(ntohs(a.sin_port), pid, false, s);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return r;
}

inline outcome run_server(const spec& s) {
  e2e::server_process server;
  if (!server.start()) return {};
  return run(server.port, server.pid, true, s);
}

}  // namespace server_load
