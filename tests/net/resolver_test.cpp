// net_resolve: dotted quads taken directly, names through c-ares (hosts file, then a DNS
// server of the test's own on 127.0.0.1), the DOMAINTO bound, hostile host texts.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/net.h"
#include "net/resolver.h"
#include "tests/net/net_fixture.h"

namespace {

// A DNS server on 127.0.0.1 that answers A queries for one name (and NXDOMAIN for the
// rest), or, when `silent`, never answers. Counts the queries it saw.
class TestDns {
 public:
  TestDns(std::string name, uint32_t address, bool silent) : name_(std::move(name)), address_(address), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestDns() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  int queries() const { return queries_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t q[512];
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      ssize_t n = recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n < 12) continue;
      ++queries_;
      if (silent_) continue;
      answer(q, static_cast<size_t>(n), from);
    }
  }
  void answer(const uint8_t* q, size_t n, const sockaddr_in& to) {
    // The question's name, as dotted text, and the end of the question section.
    std::string asked;
    size_t at = 12;
    while (at < n && q[at] != 0) {
      size_t label = q[at];
      if (at + 1 + label > n) return;
      if (!asked.empty()) asked += '.';
      asked.append(reinterpret_cast<const char*>(q + at + 1), label);
      at += 1 + label;
    }
    size_t question_end = at + 5;
    if (question_end > n) return;
    uint16_t type = static_cast<uint16_t>(q[at + 1] << 8 | q[at + 2]);
    bool hit = strcasecmp(asked.c_str(), name_.c_str()) == 0 && type == 1;
    uint8_t r[600];
    std::memcpy(r, q, question_end);
    r[2] = 0x81;                  // a response, recursion desired
    r[3] = hit ? 0x80 : 0x83;     // recursion available; NXDOMAIN on a miss
    r[6] = 0, r[7] = hit ? 1 : 0;  // answers
    r[8] = r[9] = r[10] = r[11] = 0;
    size_t length = question_end;
    if (hit) {
      const uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4,
                                static_cast<uint8_t>(address_ >> 24), static_cast<uint8_t>(address_ >> 16),
                                static_cast<uint8_t>(address_ >> 8), static_cast<uint8_t>(address_)};
      std::memcpy(r + length, record, sizeof record);
      length += sizeof record;
    }
    sendto(fd_, r, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  std::string name_;
  uint32_t address_;
  bool silent_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

// The stack configured to ask only `dns` (on 127.0.0.1) with the given DOMAINTO.
std::string dns_config(int domainto) {
  return "NAMESERVER = 127.0.0.1\nDOMAINTO = " + std::to_string(domainto) + "\n";
}

TEST(Resolve, DottedQuads) {
  struct {
    const char* text;
    uint32_t address;
  } cases[] = {
      {"127.0.0.1", 0x7F000001},   {" 127.0.0.1 ", 0x7F000001}, {"[127.0.0.1]", 0x7F000001},
      {"\t10.20.30.40", 0x0A141E28}, {"192.168.001.010", 0xC0A8010A}, {"255.255.255.255", 0xFFFFFFFF},
      {"1.2.3", 0},                {"1.2.3.4.5", 0},            {"256.1.1.1", 0},
      {"1.2.3.2560", 0},           {"1..2.3", 0},               {".1.2.3", 0},
      {"1.2.3.", 0},               {"0.0.0.0", 0},              {"", 0},
      {"   ", 0},                  {"[]", 0},                   {"99999999999999999999.1.1.1", 0},
  };
  ScratchConfig config(dns_config(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(net_resolve(c.text), c.address);
  }
  EXPECT_EQ(net_resolve(nullptr), 0u);
}

TEST(Resolve, NamesThroughHostsFileAndDns) {
  TestDns dns("chat.varnel.test", 0x0A010203, false);
  ASSERT_NE(dns.port(), 0);
  net_resolver_set_dns_port(dns.port());
  ScratchConfig config(dns_config(5));
  EXPECT_EQ(net_resolve("localhost"), 0x7F000001u);  // the hosts file
  EXPECT_EQ(net_resolve("chat.varnel.test"), 0x0A010203u);
  EXPECT_EQ(net_resolve("CHAT.varnel.test"), 0x0A010203u);
  EXPECT_EQ(net_resolve("nobody.varnel.test"), 0u);
  EXPECT_GT(dns.queries(), 0);
  net_resolver_set_dns_port(0);
}

TEST(Resolve, UnansweredLookupEndsWithinDomainTimeout) {
  TestDns dns("", 0, true);
  net_resolver_set_dns_port(dns.port());
  ScratchConfig config(dns_config(1));
  int64_t start = clock_ms();
  EXPECT_EQ(net_resolve("silent.varnel.test"), 0u);
  int64_t took = clock_ms() - start;
  EXPECT_GE(took, 900);
  EXPECT_LT(took, 5000);
  EXPECT_GT(dns.queries(), 0);
  net_resolver_set_dns_port(0);
}

TEST(Resolve, HostileHostTextsGiveZeroWithoutAsking) {
  TestDns dns("", 0, true);
  net_resolver_set_dns_port(dns.port());
  ScratchConfig config(dns_config(1));
  const std::string texts[] = {"[::1]", "::1", "fe80::1%eth0", std::string(300, 'a'), "a\x1b]0;x\x07.test",
                               "bad name.test", "%s%n.test", "\xff\xfe.test"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(net_resolve(text.c_str()), 0u);
  }
  EXPECT_EQ(dns.queries(), 0);
  net_resolver_set_dns_port(0);
}

// Random texts of the dotted form's characters: never a crash, and an address only when the
// text without its blanks and brackets is four numbers 0-255, which it then spells.
TEST(Resolve, DottedFormSurvivesRandomInput) {
  static const char alphabet[] = "0123456789..... \t[]";
  std::mt19937 random(4155);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    size_t length = random() % 24;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
    uint32_t address = net_parse_dotted(text.c_str());
    std::string plain;
    for (char c : text)
      if (c != ' ' && c != '\t' && c != '[' && c != ']') plain += c;
    // The expected address, from the text split at its dots.
    std::vector<std::string> parts{""};
    for (char c : plain) {
      if (c == '.') parts.emplace_back();
      else parts.back() += c;
    }
    bool four = parts.size() == 4;
    uint32_t expected = 0;
    for (const std::string& part : parts) {
      unsigned long value = part.empty() ? 256 : std::stoul(part.substr(0, 9));
      if (part.find_first_not_of('0') != std::string::npos && part.size() - part.find_first_not_of('0') > 3) value = 256;
      if (value > 255) four = false;
      expected = (expected << 8) | (value & 255);
    }
    ASSERT_EQ(address, four ? expected : 0u) << text;
  }
}

}  // namespace
