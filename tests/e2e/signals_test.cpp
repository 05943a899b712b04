// Signals sent to a running client: every one that ends the process leaves the terminal as
// the client found it. Those that end a process quietly are breaks (the connection reset,
// "Terminating program", status 0); those that end it with a core give the terminal back
// from the handler and then end it as they would have.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <string>

#include "tests/e2e/client_session.h"
#include "tests/support/terminal_given_back.h"

namespace {

using e2e::client_session;

// No core files from the signals that would write one, for the length of a test.
struct no_core_files {
  rlimit before{};
  no_core_files() {
    getrlimit(RLIMIT_CORE, &before);
    const rlimit none{0, before.rlim_max};
    setrlimit(RLIMIT_CORE, &none);
  }
  ~no_core_files() { setrlimit(RLIMIT_CORE, &before); }
};

TEST(Signals, EverySignalThatEndsTheClientGivesTheTerminalBack) {
  no_core_files guard;
  struct signal_case {
    int sig;
    bool is_break;  // ends the program as SIGTERM does
  };
  const signal_case cases[] = {
      {SIGTERM, true},   {SIGINT, true},    {SIGHUP, true},     {SIGALRM, true},  {SIGUSR1, true},
      {SIGUSR2, true},   {SIGPROF, true},   {SIGVTALRM, true},  {SIGIO, true},    {SIGPWR, true},
      {SIGSTKFLT, true}, {SIGRTMIN, true},  {SIGRTMAX, true},   {SIGQUIT, false}, {SIGTRAP, false},
      {SIGXCPU, false},  {SIGSYS, false},   {SIGSEGV, false},   {SIGBUS, false},
      {SIGFPE, false},   {SIGILL, false},   {SIGABRT, false},
  };
  for (const signal_case& c : cases) {
    const std::string name = std::to_string(c.sig) + " " + strsignal(c.sig);
    SCOPED_TRACE(name);
    client_session s;
    termios saved;
    ASSERT_TRUE(s.screen.slave_termios(&saved));
    ASSERT_TRUE(s.connect());
    const size_t from = s.screen.raw_output().size();
    ASSERT_EQ(kill(s.screen.pid(), c.sig), 0);
    const int status = s.screen.wait_exit(20000);
    ASSERT_NE(status, -1);
    if (c.is_break) {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(s.server.expect_reset(10000));
      if (c.sig != SIGHUP) {
        EXPECT_NE(s.screen.raw_output().find("Terminating program", from), std::string::npos);
      }
    } else {
      EXPECT_NE(status, 0);  // the signal's own end (or a sanitizer's report of it)
    }
    EXPECT_EQ(terminal_not_given_back(s.screen, saved), "");
  }
}

}  // namespace
