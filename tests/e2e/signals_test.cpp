// Signals sent to a running client: every one that ends the process leaves the terminal as
// the client found it. Those that end a process quietly are breaks (the connection reset,
// "Terminating program", status 0); those that end it with a core give the terminal back
// from the handler and then end it as they would have. A stop gives the terminal back when
// it can be caught, and the continue takes it again, repainted, whatever the shell did.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/clock.h"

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

// The state letter of the process in /proc/PID/stat ('T' when stopped), 0 when unreadable.
char process_state(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  const char* after_name = got ? std::strrchr(line, ')') : nullptr;
  return after_name != nullptr && after_name[1] == ' ' ? after_name[2] : 0;
}

// Pumps the screen until process `pid` is in `state`, at most timeout_ms.
bool wait_for_state(client_session& s, pid_t pid, char state, int timeout_ms) {
  const int64_t end = clock_ms() + timeout_ms;
  while (process_state(pid) != state) {
    if (clock_ms() >= end) return false;
    s.screen.pump(10);  // a bounded wait for output, while the state is looked at again
  }
  return true;
}

bool raw_modes(const pty_screen& p) {
  termios t;
  return p.slave_termios(&t) && !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && !(t.c_lflag & ISIG);
}

// What a shell does while its job is stopped: its own modes, its own text on the screen.
bool meddle_as_a_shell(const pty_screen& p, const termios& shell_modes) {
  const int fd = open(ptsname(p.master_fd()), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  const char text[] = "\r\n[1]+  Stopped                 varnel\r\n$ fg\r\n";
  const bool ok = tcsetattr(fd, TCSANOW, &shell_modes) == 0 && write(fd, text, sizeof text - 1) == sizeof text - 1;
  close(fd);
  return ok;
}

// Starts the client as a shell starts a job: in a process group of its own, in the
// foreground of the terminal, its parent (the session's leader) waiting for it in another
// group of the session, so that a stop signal stops it (the process group is not orphaned).
// The session leader returns the job's exit status. *job: the client's pid.
bool start_as_a_job(client_session& s, pid_t* job) {
  int report[2], go[2];
  if (pipe(report) != 0 || pipe(go) != 0) return false;
  const std::string program = e2e::binary("varnel"), port = std::to_string(s.server.port());
  pty_spawn_options o;
  o.env = {"HOME=" + s.dir.path(), "WATTCP.CFG=" + s.dir.path()};
  o.cwd = s.dir.path();
  o.stdout_path = s.dir.file("stdout");
  o.stderr_path = s.dir.file("stderr");
  const bool started = s.screen.fork_run(
      [&] {
        close(report[0]);
        close(go[1]);
        const pid_t pid = fork();
        if (pid == 0) {
          char ready = 0;
          if (read(go[0], &ready, 1) != 1) _exit(126);
          std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("127.0.0.1"),
                                  const_cast<char*>(port.c_str()), const_cast<char*>(s.nickname.c_str()), nullptr};
          execv(argv[0], argv.data());
          _exit(127);
        }
        setpgid(pid, pid);
        tcsetpgrp(STDIN_FILENO, pid);
        close(go[0]);
        if (write(report[1], &pid, sizeof pid) != sizeof pid) return 124;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return 123;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      },
      o);
  close(report[1]);
  close(go[0]);
  pollfd p{report[0], POLLIN, 0};
  const bool reported = started && poll(&p, 1, 10000) > 0 && read(report[0], job, sizeof *job) == sizeof *job;
  close(report[0]);
  // The job runs once it is in its group and in the foreground: let it go.
  const bool let_go = reported && write(go[1], "g", 1) == 1;
  close(go[1]);
  if (!let_go || !s.server.accept(10000)) return false;
  return s.server.read_until("\n\n", 10000) == "BEGIN\n" + s.nickname + "\n\n" &&
         s.screen.wait_for_text(e2e::title_text, 10000);
}

TEST(Signals, AStopGivesTheTerminalBackAndTheContinueTakesItAgain) {
  struct stop_case {
    const char* name;
    int sig;
    bool shell_meddles;  // the shell sets its modes and writes while the client is stopped
  };
  const stop_case cases[] = {
      {"SIGTSTP", SIGTSTP, false},
      {"SIGTSTP, then the shell", SIGTSTP, true},
      {"SIGSTOP, then the shell", SIGSTOP, true},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.name);
    client_session s;
    termios saved;
    ASSERT_TRUE(s.screen.slave_termios(&saved));
    pid_t job = -1;
    ASSERT_TRUE(start_as_a_job(s, &job));
    ASSERT_TRUE(s.show("SAY\nbob\nhello\n\n", "[bob] hello"));
    ASSERT_EQ(kill(job, c.sig), 0);
    ASSERT_TRUE(wait_for_state(s, job, 'T', 10000));
    if (c.sig == SIGTSTP) {
      // Given back before the stop: modes, main screen, cursor.
      EXPECT_TRUE(s.screen.wait_for([](const pty_screen& p) { return !p.alt_screen() && p.cursor_visible(); }, 10000));
      EXPECT_EQ(terminal_not_given_back(s.screen, saved), "");
    }
    if (c.shell_meddles) {
      ASSERT_TRUE(meddle_as_a_shell(s.screen, saved));
    }
    ASSERT_EQ(kill(job, SIGCONT), 0);
    // Taken again and painted whole: the console's rows, none of the shell's text.
    EXPECT_TRUE(s.screen.wait_for(
        [](const pty_screen& p) {
          return p.alt_screen() && raw_modes(p) && p.row_text(0).find(e2e::title_text) != std::string::npos &&
                 e2e::rtrim(p.row_text(1)) == "[bob] hello" && p.screen_text().find("Stopped") == std::string::npos;
        },
        10000))
        << s.screen.screen_text();
    EXPECT_EQ(s.type("after\r"), "SAY\nafter\n\n");
    ASSERT_TRUE(s.server.send("END\n\n"));
    EXPECT_TRUE(s.server.expect_closed(10000));
    s.server.close();
    EXPECT_EQ(s.screen.wait_exit(10000), 0);
    EXPECT_EQ(terminal_not_given_back(s.screen, saved), "");
  }
}

}  // namespace
