// Who varnel-server lets in, through the real process on 127.0.0.1: a connection takes a
// member's place only once it has sent BEGIN, one that has not within 10 s is closed, and
// the connections waiting to join are bounded without keeping a newcomer out.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <memory>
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

// Beyond WAITING connections that have not joined, the oldest is put out to make room: a
// newcomer gets in and joins at once; the one put out is answered no more and is closed,
// told why, when its own time to send BEGIN runs out.
TEST_F(Admission, AFullWaitingAreaMakesRoomForANewcomer) {
  std::vector<tcp_client> idle(WAITING);
  for (tcp_client& c : idle) {
    ASSERT_TRUE(c.connect_to(server.port));
    ASSERT_TRUE(c.send("WHOALL\nx\n\n"));
    ASSERT_EQ(c.frame(), "ERROR\nsend BEGIN first\n\n");  // in, in this order
  }
  tcp_client newcomer;
  ASSERT_TRUE(join(newcomer, server.port, "newcomer"));
  ASSERT_TRUE(idle[0].send("WHOALL\nx\n\n"));
  ASSERT_TRUE(idle[1].send("WHOALL\nx\n\n"));
  EXPECT_EQ(idle[1].frame(), "ERROR\nsend BEGIN first\n\n");
  EXPECT_TRUE(idle[0].closed(15000));
  EXPECT_EQ(idle[0].held, TOO_MANY_WAITING);  // and nothing else: it was not read again
  EXPECT_TRUE(newcomer.send("MEMO\nping\n\n"));
  EXPECT_TRUE(answered(newcomer, "OK\nmemo saved\n\n"));
}

// A client that keeps IDLE connections open, more than the waiting area holds, and opens a
// new one whenever one is closed, for longer than the time to send BEGIN: every newcomer
// who sends BEGIN gets in all the same.
TEST_F(Admission, NewcomersGetInWhileIdleConnectionsAreReopened) {
  constexpr int IDLE = WAITING + 36;
  std::vector<std::unique_ptr<tcp_client>> idle;
  auto open_idle = [&] {
    auto c = std::make_unique<tcp_client>();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // completes in the background
    c->fd = fd;
    return c;
  };
  for (int i = 0; i < IDLE; ++i) idle.push_back(open_idle());
  int reopened = 0, joins = 0, refused = 0;
  std::string refusals;
  // Past the first BEGIN deadlines, until as many idle ones have been reopened as there are.
  for (int64_t end = clock_ms() + 40000; clock_ms() < end && (reopened < IDLE || joins < 43);) {
    tcp_client newcomer;
    ASSERT_TRUE(newcomer.connect_to(server.port));
    ASSERT_TRUE(newcomer.send("BEGIN\nnewcomer\n\n"));
    // While its answer is awaited, every idle connection that is closed is opened again.
    std::string answer;
    for (int64_t wait_end = clock_ms() + 5000; answer.empty() && clock_ms() < wait_end;) {
      std::vector<pollfd> fds;
      for (auto& c : idle) fds.push_back({c->fd, POLLIN, 0});
      fds.push_back({newcomer.fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 100);
      for (size_t i = 0; i < idle.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char sink[256];
        ssize_t n = recv(idle[i]->fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == EAGAIN)) continue;
        idle[i] = open_idle();
        ++reopened;
      }
      if (fds.back().revents && newcomer.pump(0)) answer = newcomer.frame(0);
    }
    if (answer.rfind("BEGIN\n", 0) == 0) {
      ++joins;
      newcomer.send("END\nnewcomer\n\n");
    } else {
      ++refused;
      refusals += "[" + answer + "]";
    }
  }
  EXPECT_EQ(refused, 0) << refusals;
  EXPECT_GE(joins, 43);
  EXPECT_GE(reopened, IDLE);
  EXPECT_TRUE(server.running());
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
