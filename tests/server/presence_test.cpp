// Joins and leaves seen, through the real varnel-server on 127.0.0.1: over thousands of
// connections that join and leave in every way a client can (END, a close, a half-close
// before the welcome, a reset), a member that stays sees for each of them its LOGON and
// then its LOGOFF, or neither for one that never joined; and connections that send BEGIN
// and leave at once, as fast as they can, are all let in (none is refused as one too many
// waiting because those before it have not been read yet), so each is seen to come and go.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::tcp_client;

enum class leave { END, CLOSE, HALF_CLOSE_AT_ONCE, RESET };
constexpr leave LEAVES[] = {leave::END, leave::CLOSE, leave::HALF_CLOSE_AT_ONCE, leave::RESET};

// One connection joining and leaving; `welcomed` once the room's BEGIN came back.
struct churner {
  tcp_client link;
  std::string name;
  leave how = leave::END;
  bool welcomed = false;
  bool done = false;
};

// What the staying member has seen of one name: its LOGON and LOGOFF frames, in order.
struct seen {
  std::string events;  // "+" for each LOGON, "-" for each LOGOFF
};

void observe(tcp_client& watcher, std::map<std::string, seen>& by_name) {
  const std::string& held = watcher.held;
  size_t at = 0;
  for (size_t end; (end = held.find("\n\n", at)) != std::string::npos; at = end + 2) {
    if (held.compare(at, 6, "LOGON\n") == 0) by_name[held.substr(at + 6, end - at - 6)].events += "+";
    if (held.compare(at, 7, "LOGOFF\n") == 0) by_name[held.substr(at + 7, end - at - 7)].events += "-";
  }
  watcher.held.erase(0, at);
}

// Starts a churner's join; the ways that leave without waiting leave at once.
bool begin(churner& c, uint16_t port) {
  if (!c.link.connect_to(port)) return false;
  std::string frames = "BEGIN\n" + c.name + "\n\n";
  if (c.how == leave::RESET) frames += "SAY\nbye\n\n";
  if (!c.link.send(frames)) return false;
  if (c.how == leave::HALF_CLOSE_AT_ONCE) shutdown(c.link.fd, SHUT_WR);
  return true;
}

// Moves a churner on by what has arrived for it.
void step(churner& c) {
  if (c.done) return;
  if (!c.link.pump(0) && !c.link.eof) return;
  if (!c.welcomed && c.link.held.find("BEGIN\n") == 0 && c.link.held.find("\n\n") != std::string::npos) {
    c.welcomed = true;
    if (c.how == leave::END) c.link.send("END\n" + c.name + "\n\n");
    if (c.how == leave::CLOSE) c.done = true;
    if (c.how == leave::RESET) {
      linger reset{1, 0};  // a close with linger 0 sends a reset
      setsockopt(c.link.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      c.done = true;
    }
  }
  if (c.link.eof) c.done = true;
  if (c.done) c.link.close_now();
}

TEST(ServerPresence, EveryJoinAndLeaveIsSeenByAMemberThatStays) {
  e2e::server_process server;
  ASSERT_TRUE(server.start()) << server.first_line;
  tcp_client watcher;
  ASSERT_TRUE(watcher.connect_to(server.port));
  ASSERT_TRUE(watcher.send("BEGIN\nwatcher\n\n"));
  ASSERT_EQ(watcher.frame().rfind("BEGIN\n", 0), 0u);

  // Talkers keep the room busy meanwhile: they send as fast as they are read and read it all.
  constexpr int TALKERS = 3;
  std::vector<std::unique_ptr<tcp_client>> talkers;
  std::string chatter;
  for (int i = 0; i < 200; ++i) chatter += "SAY\n" + std::string(200, 't') + "\n\n";
  std::vector<size_t> said(TALKERS, 0);
  for (int i = 0; i < TALKERS; ++i) {
    talkers.push_back(std::make_unique<tcp_client>());
    ASSERT_TRUE(talkers.back()->connect_to(server.port));
    ASSERT_TRUE(talkers.back()->send("BEGIN\ntalker" + std::to_string(i) + "\n\n"));
  }

  constexpr int AT_ONCE = 16;
  constexpr int CYCLES = 4000;
  std::vector<std::unique_ptr<churner>> running;
  std::vector<std::unique_ptr<churner>> finished;
  std::map<std::string, seen> by_name;
  int started = 0;
  int64_t end = clock_ms() + 120000;
  while ((started < CYCLES || !running.empty()) && clock_ms() < end) {
    while (started < CYCLES && running.size() < AT_ONCE) {
      auto c = std::make_unique<churner>();
      c->name = "c" + std::to_string(started);
      c->how = LEAVES[started % 4];
      ASSERT_TRUE(begin(*c, server.port)) << c->name;
      running.push_back(std::move(c));
      ++started;
    }
    std::vector<pollfd> fds;
    for (auto& c : running) fds.push_back({c->link.fd, POLLIN, 0});
    for (auto& t : talkers) fds.push_back({t->fd, POLLIN | POLLOUT, 0});
    fds.push_back({watcher.fd, POLLIN, 0});
    ASSERT_GT(poll(fds.data(), fds.size(), 10000), 0) << "nothing moved for 10 s";
    for (int i = 0; i < TALKERS; ++i) {
      const pollfd& p = fds[running.size() + static_cast<size_t>(i)];
      tcp_client& t = *talkers[static_cast<size_t>(i)];
      if (p.revents & POLLOUT) {
        ssize_t n = ::send(t.fd, chatter.data() + said[i], chatter.size() - said[i], MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) said[i] = (said[i] + static_cast<size_t>(n)) % chatter.size();
      }
      if (p.revents & POLLIN) {
        t.pump(0);
        t.held.clear();
      }
    }
    if (fds.back().revents) watcher.pump(0);
    observe(watcher, by_name);
    for (size_t i = 0; i < running.size();) {
      step(*running[i]);
      if (running[i]->done) {
        finished.push_back(std::move(running[i]));
        running[i] = std::move(running.back());
        running.pop_back();
      } else {
        ++i;
      }
    }
  }
  ASSERT_EQ(started, CYCLES);
  ASSERT_TRUE(running.empty()) << "churners still running after 120 s";

  // Every name that has been seen, or was welcomed, must come to "+-".
  auto settled = [&] {
    for (const auto& c : finished) {
      const std::string& e = by_name[c->name].events;
      if (c->welcomed ? e != "+-" : !(e.empty() || e == "+-")) return false;
    }
    return true;
  };
  for (int64_t until = clock_ms() + 20000; !settled() && clock_ms() < until;) {
    watcher.pump(static_cast<int>(until - clock_ms()));
    observe(watcher, by_name);
  }
  int welcomed = 0, wrong = 0;
  for (const auto& c : finished) {
    welcomed += c->welcomed;
    const std::string& e = by_name[c->name].events;
    bool ok = c->welcomed ? e == "+-" : (e.empty() || e == "+-");
    if (!ok && ++wrong <= 10) ADD_FAILURE() << c->name << (c->welcomed ? " (welcomed)" : "") << " seen as \"" << e << "\"";
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(welcomed, CYCLES / 2);
  EXPECT_TRUE(server.running());
}

// As fast as one client can: connect, BEGIN, close, 3,000 times. A server that counted the
// connections it had accepted but not read yet as waiting refused the newcomers past 64 of
// them ("too many connections waiting"), though each had sent its BEGIN: they never joined,
// and a member that stayed saw fewer comings and goings than there were.
TEST(ServerPresence, JoinsThatLeaveAtOnceAreAllLetInAndSeen) {
  e2e::server_process server;
  ASSERT_TRUE(server.start()) << server.first_line;
  tcp_client watcher;
  ASSERT_TRUE(watcher.connect_to(server.port));
  ASSERT_TRUE(watcher.send("BEGIN\nwatcher\n\n"));
  ASSERT_EQ(watcher.frame().rfind("BEGIN\n", 0), 0u);

  constexpr int JOINS = 3000;
  std::map<std::string, seen> by_name;
  for (int i = 0; i < JOINS; ++i) {
    tcp_client quick;
    ASSERT_TRUE(quick.connect_to(server.port)) << i;
    ASSERT_TRUE(quick.send("BEGIN\nq" + std::to_string(i) + "\n\n")) << i;
    quick.close_now();
    if (watcher.pump(0)) observe(watcher, by_name);
  }
  auto all_seen = [&] {
    for (int i = 0; i < JOINS; ++i)
      if (by_name["q" + std::to_string(i)].events != "+-") return false;
    return true;
  };
  for (int64_t until = clock_ms() + 30000; !all_seen() && clock_ms() < until;) {
    watcher.pump(static_cast<int>(until - clock_ms()));
    observe(watcher, by_name);
  }
  int wrong = 0;
  for (int i = 0; i < JOINS; ++i) {
    const std::string& e = by_name["q" + std::to_string(i)].events;
    if (e != "+-" && ++wrong <= 10) ADD_FAILURE() << "q" << i << " seen as \"" << e << "\"";
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(server.running());
}

}  // namespace
