// Who varnel-server lets in, through the real process on 127.0.0.1: a connection takes a
// member's place only once it has sent BEGIN, one that has not within 10 s is closed, and
// the connections waiting to join are bounded.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::tcp_client;

constexpr int MEMBERS = 64;  // the room's limit
constexpr int WAITING = 64;  // connections not yet joined that it keeps

const char ROOM_FULL[] = "ERROR\nthe room is full\n\n";
const char TOO_MANY_WAITING[] = "ERROR\ntoo many connections waiting\n\n";

bool join(tcp_client& c, uint16_t port, const std::string& nick) {
  return c.connect_to(port) && c.send("BEGIN\n" + nick + "\n\n") && c.frame().rfind("BEGIN\n", 0) == 0;
}

// True when `answer` arrives among the next frames (others may come first).
bool answered(tcp_client& c, const std::string& answer) {
  for (std::string f = c.frame(); !f.empty(); f = c.frame())
    if (f == answer) return true;
  return false;
}

class Admission : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()) << server.first_line; }
  e2e::server_process server;
};

// User plus system CPU time of `pid` in clock ticks, from /proc/PID/stat; -1 when unread.
long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i)
    if (i == 14 || i == 15) ticks += std::stoll(f);  // utime, stime
  return ticks;
}

// Connections that never send BEGIN (one of them sends other frames) leave every member's
// place free, and are closed after 10 s; the members stay.
TEST_F(Admission, IdleConnectionsTakeNoPlaceAndAreClosed) {
  tcp_client late;  // connected first, BEGIN only once the room is full
  ASSERT_TRUE(late.connect_to(server.port));
  std::vector<tcp_client> idle(30);
  for (tcp_client& c : idle) ASSERT_TRUE(c.connect_to(server.port));
  tcp_client chatty;
  ASSERT_TRUE(chatty.connect_to(server.port));
  ASSERT_TRUE(chatty.send("WHOALL\nx\n\n"));
  EXPECT_EQ(chatty.frame(), "ERROR\nsend BEGIN first\n\n");

  std::vector<tcp_client> members(MEMBERS);
  for (int i = 0; i < MEMBERS; ++i) ASSERT_TRUE(join(members[i], server.port, "m" + std::to_string(i))) << i;
  ASSERT_TRUE(late.send("BEGIN\nlate\n\n"));
  EXPECT_EQ(late.frame(), ROOM_FULL);
  EXPECT_TRUE(late.closed());
  tcp_client extra;
  ASSERT_TRUE(extra.connect_to(server.port));
  EXPECT_EQ(extra.frame(), ROOM_FULL);
  EXPECT_TRUE(extra.closed());

  for (tcp_client& c : idle) EXPECT_TRUE(c.closed(15000));
  EXPECT_TRUE(chatty.closed(5000));
  EXPECT_TRUE(members[0].send("MEMO\nping\n\n"));
  EXPECT_TRUE(answered(members[0], "OK\nmemo saved\n\n"));
  EXPECT_TRUE(server.running());
}

// Beyond WAITING connections that have not joined, a new one is refused; once one of them
// goes, a newcomer is let in and joins.
TEST_F(Admission, WaitingConnectionsAreBounded) {
  std::vector<tcp_client> idle(WAITING);
  for (tcp_client& c : idle) ASSERT_TRUE(c.connect_to(server.port));
  tcp_client refused;
  ASSERT_TRUE(refused.connect_to(server.port));
  EXPECT_EQ(refused.frame(), TOO_MANY_WAITING);
  EXPECT_TRUE(refused.closed());

  idle[0].close_now();
  // The server may take the newcomer before it has seen the close: try until let in.
  bool joined = false;
  for (int64_t end = clock_ms() + 5000; !joined && clock_ms() < end;) {
    tcp_client next;
    ASSERT_TRUE(next.connect_to(server.port));
    ASSERT_TRUE(next.send("BEGIN\nnext\n\n"));
    std::string f = next.frame();
    joined = f.rfind("BEGIN\n", 0) == 0;
    if (!joined) {
      ASSERT_EQ(f, TOO_MANY_WAITING);
    }
  }
  EXPECT_TRUE(joined);
}

// At its descriptor limit the server rests instead of spinning on a listening socket it
// cannot accept from (a behaviour check with a wide bound, not a timing), goes on serving
// the connections it has, and takes the waiting ones in once descriptors are free again.
TEST_F(Admission, DescriptorLimitDoesNotSpin) {
  rlimit few{12, 12};
  ASSERT_EQ(prlimit(server.pid, RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<tcp_client> conns(20);
  for (tcp_client& c : conns) ASSERT_TRUE(c.connect_to(server.port));  // the backlog holds the rest
  ASSERT_TRUE(conns[0].send("BEGIN\nfirst\n\n"));
  ASSERT_EQ(conns[0].frame().rfind("BEGIN\n", 0), 0u);

  long long before = cpu_ticks(server.pid);
  int64_t start = clock_ms();
  pollfd none{-1, 0, 0};
  while (clock_ms() - start < 1000) poll(&none, 0, static_cast<int>(1000 - (clock_ms() - start)));
  long long after = cpu_ticks(server.pid);
  double seconds = static_cast<double>(clock_ms() - start) / 1000.0;
  ASSERT_GE(before, 0);
  double share = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
  EXPECT_LT(share, 0.2) << "of one core";

  ASSERT_TRUE(conns[0].send("MEMO\nping\n\n"));
  EXPECT_TRUE(answered(conns[0], "OK\nmemo saved\n\n"));
  for (int i = 0; i < 19; ++i) conns[i].close_now();
  ASSERT_TRUE(conns[19].send("BEGIN\nlast\n\n"));
  EXPECT_EQ(conns[19].frame().rfind("BEGIN\n", 0), 0u);
}

}  // namespace
