// varnel-server under attack, through the real process on 127.0.0.1: members that never
// read (one, or 62 at once), one that asks for the member list, never reads and comes back
// each time it is dropped, and a flooder beside slow readers. Meanwhile one member says a
// numbered, timed line every 10 ms and another measures when each arrives. The promise is
// 100 ms at the 99th percentile (scripts/bench measures it precisely); these tests assert
// 500 ms, the margin a loaded machine needs, which a room that stops for a member that does
// not read (a second or more) still exceeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::tcp_client;

constexpr int64_t PING_EVERY_US = 10000;
constexpr double PROMISE_MS = 100;
constexpr double ASSERTED_MS = 500;

// A connection of the test: it reads (or not), sends what `out` holds and, when that has
// gone, what `refill` gives it.
struct peer {
  tcp_client link;
  std::string name;
  bool reads = true;
  std::string out;
  size_t sent = 0;
  std::function<std::string()> refill;
  std::string per_ping;  // sent again at every ping
  bool gone = false;     // the server closed it

  bool join(uint16_t port, int receive_buffer = 0) {
    return link.connect_to(port, receive_buffer) && link.send("BEGIN\n" + name + "\n\n");
  }
  bool sending() const { return sent < out.size() || refill; }
  void take_sent() {
    out.erase(0, sent);
    sent = 0;
  }
};

std::string says(const std::string& filler, int count) {
  std::string frames;
  for (int i = 0; i < count; ++i) frames += "SAY\n" + filler + "\n\n";
  return frames;
}

// The room under test, the pinger and the one who measures, and the attackers around them.
struct attack {
  e2e::server_process server;
  std::vector<std::unique_ptr<peer>> peers;
  peer* pinger = nullptr;
  peer* measurer = nullptr;
  int64_t next_ping_us = 0;
  long pings = 0;
  std::vector<double> latency_ms;
  long logoffs = 0;      // LOGOFF frames the measurer saw
  std::string scanned;   // the measurer's bytes not yet scanned
  // Called each turn with the peers that were closed by the server; may open new ones.
  std::function<void(peer&)> on_gone;

  peer& add(const std::string& name) {
    peers.push_back(std::make_unique<peer>());
    peers.back()->name = name;
    return *peers.back();
  }
  bool start_pinging() {
    pinger = &add("pinger");
    measurer = &add("measurer");
    if (!pinger->join(server.port) || !measurer->join(server.port)) return false;
    if (pinger->link.frame(10000).rfind("BEGIN\n", 0) != 0) return false;
    if (measurer->link.frame(10000).rfind("BEGIN\n", 0) != 0) return false;
    measurer->link.held.clear();
    next_ping_us = clock_us();
    return true;
  }
  // The measurer's frames: each ping's delay, and who left.
  void measure(const char* bytes, size_t n) {
    scanned.append(bytes, n);
    size_t at = 0;
    for (size_t end; (end = scanned.find("\n\n", at)) != std::string::npos; at = end + 2) {
      if (scanned.compare(at, 16, "SAY\npinger\nping ") == 0) {
        int64_t sent_us = std::atoll(scanned.c_str() + at + 16);
        latency_ms.push_back(static_cast<double>(clock_us() - sent_us) / 1000.0);
      } else if (scanned.compare(at, 7, "LOGOFF\n") == 0) {
        ++logoffs;
      }
    }
    scanned.erase(0, at);
  }
  // One turn: a ping when due, a send to each writable peer, a read from each readable one.
  void turn() {
    int64_t now = clock_us();
    if (now >= next_ping_us) {
      for (auto& p : peers) p->take_sent();
      pinger->out += "SAY\nping " + std::to_string(now) + "\n\n";
      ++pings;
      next_ping_us += PING_EVERY_US;
      for (auto& p : peers)
        if (!p->per_ping.empty() && !p->gone) p->out += p->per_ping;
    }
    std::vector<pollfd> fds;
    for (auto& p : peers) {
      short events = static_cast<short>((p->reads ? POLLIN : POLLRDHUP) | (p->sending() ? POLLOUT : 0));
      fds.push_back({p->gone ? -1 : p->link.fd, events, 0});
    }
    int wait_ms = static_cast<int>(std::max<int64_t>(0, (next_ping_us - clock_us()) / 1000));
    poll(fds.data(), fds.size(), wait_ms);
    static char buf[65536];
    for (size_t i = 0; i < peers.size(); ++i) {
      peer& p = *peers[i];
      short r = fds[i].revents;
      if (p.gone || r == 0) continue;
      if (r & POLLOUT) {
        if (p.sent == p.out.size() && p.refill) {
          p.out = p.refill();
          p.sent = 0;
        }
        ssize_t n = ::send(p.link.fd, p.out.data() + p.sent, p.out.size() - p.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) p.sent += static_cast<size_t>(n);
      }
      if (p.reads && (r & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = recv(p.link.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0 && &p == measurer) measure(buf, static_cast<size_t>(n));
        if (n == 0) p.gone = true;
      } else if (!p.reads && (r & (POLLRDHUP | POLLHUP | POLLERR))) {
        p.gone = true;
      }
      if (p.gone && on_gone) on_gone(p);
    }
  }
  // Turns until done() holds (bounded), then a second more of pings.
  bool run_until(const std::function<bool()>& done, int64_t bound_ms) {
    int64_t end = clock_ms() + bound_ms;
    while (!done() && clock_ms() < end) turn();
    bool held = done();
    for (int64_t more = clock_ms() + 1000; clock_ms() < more;) turn();
    return held;
  }
  double percentile(double p) const {
    std::vector<double> v = latency_ms;
    std::sort(v.begin(), v.end());
    return v.empty() ? 1e9 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
  }
  // The pings that arrived, their delays against the bound, and that nobody who reads went.
  void check(const char* what) {
    std::printf("%s: %zu of %ld pings, latency median %.2f ms, p99 %.2f ms, worst %.2f ms (promise %.0f ms)\n", what,
                latency_ms.size(), pings, percentile(0.5), percentile(0.99), percentile(1.0), PROMISE_MS);
    EXPECT_GE(static_cast<long>(latency_ms.size()), pings - 2) << "pings lost";
    EXPECT_LE(percentile(0.99), ASSERTED_MS);
    EXPECT_FALSE(pinger->gone);
    EXPECT_FALSE(measurer->gone);
    EXPECT_TRUE(server.running());
  }
};

// Members that join and never read a byte: their queues fill and they are dropped; the
// members that read are never held up for them.
TEST(ServerAttack, MembersThatNeverRead) {
  struct attack_case {
    const char* what;
    int stalled;
  };
  const attack_case cases[] = {{"one member that never reads", 1}, {"62 members that never read", 62}};
  for (const attack_case& c : cases) {
    attack a;
    ASSERT_TRUE(a.server.start()) << a.server.first_line;
    for (int i = 0; i < c.stalled; ++i) {
      peer& p = a.add("stalled" + std::to_string(i));
      p.reads = false;
      ASSERT_TRUE(p.join(a.server.port, 4096));
    }
    ASSERT_TRUE(a.start_pinging());
    // The measurer also talks as fast as the room takes it, which fills the stalled queues.
    const std::string flood = says(std::string(900, 'f'), 32);
    a.measurer->refill = [&] { return flood; };
    bool all_dropped = a.run_until([&] { return a.logoffs >= c.stalled; }, 60000);
    EXPECT_TRUE(all_dropped) << c.what << ": " << a.logoffs << " of " << c.stalled << " dropped";
    a.check(c.what);
  }
}

// A member that asks for the member list over and over, never reads, and joins again each
// time it is dropped; the room is full of members with long names, so each list is long.
TEST(ServerAttack, MemberListAskerThatNeverReadsAndComesBack) {
  attack a;
  ASSERT_TRUE(a.server.start()) << a.server.first_line;
  for (int i = 0; i < 40; ++i) {
    peer& p = a.add(std::string(250, static_cast<char>('a' + i % 26)) + std::to_string(i));
    ASSERT_TRUE(p.join(a.server.port));
  }
  ASSERT_TRUE(a.start_pinging());
  int comebacks = 0;
  auto asker_joins = [&](peer& p) {
    p.reads = false;
    p.gone = false;
    p.link.close_now();
    p.link.held.clear();
    p.sent = 0;
    p.out.clear();
    p.link.connect_to(a.server.port, 4096);
    p.link.send("BEGIN\nasker\n\n");
    p.per_ping = "WHOALL\nasker\n\n";  // one list asked for every 10 ms
  };
  peer& asker = a.add("asker");
  asker_joins(asker);
  a.on_gone = [&](peer& p) {
    if (&p != &asker) return;
    ++comebacks;
    asker_joins(p);
  };
  bool came_back = a.run_until([&] { return comebacks >= 5; }, 60000);
  EXPECT_TRUE(came_back) << comebacks << " comebacks";
  a.check("member-list asker that never reads and comes back");
}

// A flooder that reads its own echoes, beside four slow readers (small buffers, 1 KiB at a
// time): the readers hold the flood to their pace, the pings still pass.
TEST(ServerAttack, FlooderBesideSlowReaders) {
  attack a;
  ASSERT_TRUE(a.server.start()) << a.server.first_line;
  peer& flooder = a.add("flooder");
  ASSERT_TRUE(flooder.join(a.server.port));
  const std::string flood = says(std::string(200, 'f'), 100);
  flooder.refill = [&] { return flood; };
  std::vector<tcp_client> slow(4);
  for (size_t i = 0; i < slow.size(); ++i) {
    ASSERT_TRUE(slow[i].connect_to(a.server.port, 4096));
    ASSERT_TRUE(slow[i].send("BEGIN\nslow" + std::to_string(i) + "\n\n"));
  }
  ASSERT_TRUE(a.start_pinging());
  size_t slow_read = 0;
  bool slow_dropped = false;
  int64_t end = clock_ms() + 5000;
  a.run_until(
      [&] {
        for (tcp_client& s : slow) {
          char buf[1024];
          ssize_t n = recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n > 0) slow_read += static_cast<size_t>(n);
          if (n == 0) slow_dropped = true;
        }
        return clock_ms() >= end;
      },
      10000);
  EXPECT_GT(slow_read, 100000u);
  EXPECT_FALSE(slow_dropped);
  a.check("flooder beside slow readers");
}

}  // namespace
