// Soak of varnel-server: 20 members talking as fast as it takes their frames while another
// connection keeps joining and leaving. Every SAY reaches every member, in order, and the
// server's resident memory (VmRSS) is the same at the end as after the warm-up.
// The suite runs it for 3 s; for a long run by hand set VARNEL_SOAK_SECONDS, e.g.
//   VARNEL_SOAK_SECONDS=600 build/server_tests --gtest_filter=ServerSoak.*
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "server/server.h"
#include "tests/server/crowd.h"

namespace {

constexpr int MEMBERS = 20;
constexpr long BATCH = 200;  // SAY frames a member queues at a time
// What the server's resident memory may grow by after the warm-up: the buffers of a few
// connection slots first used late (a joining connection takes a slot whose previous
// connection the server has not yet seen go), far less than a leak per frame would be.
constexpr long RSS_SLACK_KB = 4 * static_cast<long>(SERVER_INPUT_MAX + SERVER_QUEUE_MAX) / 1024;

// VmRSS of `pid` in KiB; -1 when it cannot be read.
long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// True when a frame beginning with `start` arrives among the next ones (the room's SAY
// frames come in between).
bool awaits(e2e::tcp_client& c, const std::string& start) {
  for (std::string f = c.frame(30000); !f.empty(); f = c.frame(30000))
    if (f.rfind(start, 0) == 0) return true;
  return false;
}

// Joins, asks for the list, leaves, over and over until stopped; counts what went wrong.
void churn(uint16_t port, const std::atomic<bool>& stop, std::atomic<int>& faults, std::atomic<int>& rounds,
           std::atomic<bool>& done) {
  while (!stop) {
    e2e::tcp_client c;
    bool ok = c.connect_to(port) && c.send("BEGIN\nchurn\n\n") && awaits(c, "BEGIN\n") &&
              c.send("WHOALL\nchurn\n\n") && awaits(c, "WHO\n") && c.send("END\nchurn\n\n") &&
              awaits(c, "END\n\n") && c.closed(30000);
    if (!ok) ++faults;
    ++rounds;
  }
  done = true;
}

TEST(ServerSoak, EveryMessageReachesEveryMemberInOrderAndMemoryStaysFlat) {
  const char* env = std::getenv("VARNEL_SOAK_SECONDS");
  const int64_t run_ms = (env && std::atol(env) > 0 ? std::atol(env) : 3) * 1000;
  const int64_t warm_ms = std::min<int64_t>(run_ms / 3, 10000);
  e2e::server_process server;
  ASSERT_TRUE(server.start()) << server.first_line;
  crowd::members all;
  for (int i = 0; i < MEMBERS; ++i) {
    auto m = std::make_unique<crowd::member>();
    m->name = "m" + std::to_string(i);
    ASSERT_TRUE(m->joined(server.port)) << m->name;
    all.push_back(std::move(m));
  }
  std::atomic<bool> stop{false}, churn_done{false};
  std::atomic<int> churn_faults{0}, churn_rounds{0};
  std::thread churner(churn, server.port, std::cref(stop), std::ref(churn_faults), std::ref(churn_rounds),
                      std::ref(churn_done));

  std::vector<long> said(MEMBERS, 0);
  long warm_rss = -1;
  const int64_t start = clock_ms();
  bool flowing = true;
  for (int64_t now = start; now - start < run_ms && flowing; now = clock_ms()) {
    for (int i = 0; i < MEMBERS; ++i) {
      crowd::member& m = *all[i];
      // A new batch once the last has been sent and the one before has come back.
      if (m.sending() || m.next_say[m.name] < said[i] - BATCH) continue;
      m.outgoing.clear();
      m.sent = 0;
      m.queue_says(said[i], BATCH, static_cast<size_t>(1 + (said[i] * 37) % 300));
      said[i] += BATCH;
    }
    flowing = crowd::turn(all, 20000);
    if (warm_rss < 0 && now - start >= warm_ms) warm_rss = rss_kb(server.pid);
  }
  // The members go on reading while the churn finishes its round: the room waits for them.
  stop = true;
  long total = 0;
  for (long n : said) total += n;
  auto delivered = [&] {
    for (auto& m : all)
      if (m->sending() || m->says < total) return false;
    return true;
  };
  for (int64_t end = clock_ms() + 60000; !(churn_done && delivered()) && clock_ms() < end;) crowd::turn(all, 100);
  churner.join();
  long end_rss = rss_kb(server.pid);

  EXPECT_TRUE(flowing);
  EXPECT_TRUE(delivered());
  for (auto& m : all) {
    EXPECT_EQ(m->says, total) << m->name;
    EXPECT_EQ(m->fault, "");
    EXPECT_FALSE(m->link.eof) << m->name << " was dropped";
    for (int i = 0; i < MEMBERS; ++i) EXPECT_EQ(m->next_say["m" + std::to_string(i)], said[i]) << m->name;
  }
  EXPECT_EQ(churn_faults, 0);
  EXPECT_GT(churn_rounds, 0);
  ASSERT_GT(warm_rss, 0);
  EXPECT_LE(end_rss, warm_rss + RSS_SLACK_KB) << "VmRSS after the warm-up " << warm_rss << " KiB, at the end";
  std::printf("soak: %.1f s, %ld SAY frames each to %d members, %d joins and leaves, VmRSS %ld -> %ld KiB\n",
              static_cast<double>(run_ms) / 1000.0, total, MEMBERS, churn_rounds.load(), warm_rss, end_rss);
}

}  // namespace
