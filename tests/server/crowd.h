// A crowd of members of varnel-server served by one poll loop in the test: each sends its
// SAY frames as fast as the server takes them and reads what comes, at most read_limit
// bytes a turn, checking that every speaker's SAY frames arrive whole and in order.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace crowd {

// The text of a speaker's n-th SAY: its number, then filler to `size` bytes.
inline std::string say_text(long n, size_t size) {
  char number[24];
  std::snprintf(number, sizeof number, "%ld", n);
  std::string text = number;
  if (text.size() < size) text += " " + std::string(size - text.size() - 1, 'x');
  return text;
}

struct member {
  e2e::tcp_client link;
  std::string name;
  size_t read_limit = 65536;  // bytes read in one turn
  std::string outgoing;       // frames still to send
  size_t sent = 0;
  std::map<std::string, long> next_say;  // per speaker, the number its next SAY must carry
  long says = 0;                         // SAY frames received
  std::string fault;                     // the first SAY out of order, or "" when none
  std::vector<std::string> others;       // every frame but SAY, in order

  bool joined(uint16_t port, int receive_buffer = 0) {
    if (!link.connect_to(port, receive_buffer) || !link.send("BEGIN\n" + name + "\n\n")) return false;
    return link.frame(10000).rfind("BEGIN\n", 0) == 0;
  }
  // Queues `count` SAY frames of numbered texts of `size` bytes.
  void queue_says(long first, long count, size_t size) {
    for (long n = first; n < first + count; ++n) outgoing += "SAY\n" + say_text(n, size) + "\n\n";
  }
  bool sending() const { return sent < outgoing.size(); }
  // Sorts what has been read into frames.
  void take_frames() {
    std::string& held = link.held;
    size_t at = 0;
    for (size_t end; (end = held.find("\n\n", at)) != std::string::npos; at = end + 2) {
      if (held.compare(at, 4, "SAY\n") != 0) {
        others.push_back(held.substr(at, end + 2 - at));
        continue;
      }
      size_t name_end = held.find('\n', at + 4);
      std::string speaker = held.substr(at + 4, name_end - at - 4);
      long n = std::atol(held.c_str() + name_end + 1);
      long& expected = next_say[speaker];
      if (n != expected && fault.empty())
        fault = name + " got SAY " + std::to_string(n) + " of " + speaker + " for " + std::to_string(expected);
      expected = n + 1;
      ++says;
    }
    held.erase(0, at);
  }
  bool saw(const std::string& frame) const {
    for (const std::string& f : others)
      if (f == frame) return true;
    return false;
  }
};

using members = std::vector<std::unique_ptr<member>>;

// One turn: a poll of every link, then a send to each writable one and a read of at most
// read_limit bytes from each readable one. False when nothing happened within wait_ms.
inline bool turn(members& all, int wait_ms) {
  std::vector<pollfd> fds;
  for (auto& m : all) fds.push_back({m->link.fd, static_cast<short>(POLLIN | (m->sending() ? POLLOUT : 0)), 0});
  if (poll(fds.data(), fds.size(), wait_ms) <= 0) return false;
  for (size_t i = 0; i < all.size(); ++i) {
    member& m = *all[i];
    if ((fds[i].revents & POLLOUT) && m.sending()) {
      ssize_t n = ::send(m.link.fd, m.outgoing.data() + m.sent, m.outgoing.size() - m.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) m.sent += static_cast<size_t>(n);
    }
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::string buf(m.read_limit, 0);
      ssize_t n = recv(m.link.fd, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n > 0) {
        m.link.held.append(buf.data(), static_cast<size_t>(n));
        m.take_frames();
      } else if (n == 0) {
        m.link.eof = true;
      }
    }
  }
  return true;
}

// Turns until done() holds, or until nothing has happened for quiet_ms; done()'s verdict.
template <typename Done>
bool run_until(members& all, Done done, int quiet_ms = 20000) {
  while (!done()) {
    for (auto& m : all)
      if (m->link.eof) return done();  // a member was dropped
    if (!turn(all, quiet_ms)) return done();
  }
  return true;
}

}  // namespace crowd
