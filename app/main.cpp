// varnel: the program's start and end. Banner, the command line, the settings, the network
// stack, the server's address, the conversation (and its log), and the exit status.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/args.h"
#include "chat/chat_loop.h"
#include "chat/connection.h"
#include "chat/end_reason.h"
#include "net/net.h"
#include "net/trace.h"
#include "app/command_line.h"
#include "text/cp932.h"
#include "pc/dos.h"
#include "text/escape.h"
#include "console/log.h"
#include "settings/load.h"
#include "wire/wire.h"

// The version --version prints; the build may define it.
#ifndef VARNEL_VERSION
#define VARNEL_VERSION "1.0.0"
#endif

namespace {

constexpr char BANNER[] = "Varnel client for DOS version 0.01, Created by ZENTAR.\n";
constexpr char USAGE[] = "usage : varnel [server] {{[port]} [name]}\n";
// --help, after the usage line: the forms, keys, commands and environment in short (ASCII:
// the standard streams are not converted for the terminal).
constexpr char HELP[] =
    "  varnel SERVER              chat on SERVER, port 3155, with the default nickname\n"
    "  varnel SERVER NAME         chat as NAME\n"
    "  varnel SERVER PORT NAME    chat on PORT as NAME\n"
    "  varnel --help | --version  this summary, or the version\n"
    "  varnel --settings          the settings in force, and where each came from\n"
    "SERVER is a host name or a dotted address; NAME may be typed in UTF-8 or code page 932.\n"
    "Keys: Enter sends the line; Left, Right, Backspace and Delete edit it; Up, Down, PgUp\n"
    "  and PgDn scroll the messages; Ctrl-C ends the program.\n"
    "Commands: /WHO lists the members, /NAME new-name renames you, /MEMO text leaves a\n"
    "  memo, /HELP lists the commands, /QUIT (or /END, /EXIT) leaves the chat.\n"
    "Environment: WATTCP.CFG=dir names the folder of WATTCP.CFG (env 'WATTCP.CFG=dir'\n"
    "  varnel ...); VARNEL_LOG=file appends the conversation to that file.\n"
    "Settings: the file VARNEL_CONFIG names, else $XDG_CONFIG_HOME/varnel/varnel.conf,\n"
    "  else ~/.config/varnel/varnel.conf; lines key = value (see man varnel).\n";

// "Could not resolve host '%s'\n" with the host as typed, its unprintable bytes as \xNN so
// that an argument cannot send the terminal escape sequences. Written in pieces: the host
// can be as long as the system allows an argument to be.
void report_unresolved(const char* host) {
  std::fputs("Could not resolve host '", stderr);
  escape_write(host, std::strlen(host), stderr);
  std::fputs("'\n", stderr);
}

// Why the arguments could not be handed on in code page 932.
void report_unconvertible(const command_line_fault& fault) {
  if (fault.argument == 0) {
    std::fputs("machine initial error\n", stderr);
    return;
  }
  std::fprintf(stderr, "varnel: argument %d holds U+%04X, a character code page 932 does not have\n",
               fault.argument, static_cast<unsigned>(fault.character));
}

// The user's settings file, read once: after the banner and the command line, before the
// stack starts, so that its messages come before WATTCP.CFG's (net_init reads that file)
// and the console and the conversation begin with the settings in force. True for
// --settings, answered here: *status is 1 when the list could not be written (a full disk),
// which is said, so that a script never takes a list it did not get for the settings.
bool read_settings(app_command command, int* status) {
  settings_load();
  if (command != APP_SETTINGS) return false;
  settings_print(stdout);
  *status = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "varnel: the settings could not be written (%s)\n", std::strerror(errno));
    *status = 1;
  }
  return true;
}

// Descriptors 0-2 that are closed at start are opened on /dev/null, so that no file the
// program opens later (the log, the trace, the terminal) takes their place and receives
// what is meant for the standard streams.
void open_missing_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = open("/dev/null", O_RDWR);  // takes the lowest free descriptor: this one
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Failures noticed while the console was open, said once it has closed (also on the
// break's way out): the log's and the trace's.
void report_after_console() {
  log_report();
  net_trace_report();
}

// The log's closing line on a way out that did not come back to main: a break or a
// signal that ends the program quietly.
void log_end_at_exit() {
  switch (break_pending()) {
    case BREAK_CTRL_C: log_end("ended by Ctrl-C"); break;
    case BREAK_TERM: log_end("ended by a signal (SIGTERM or the like)"); break;
    case BREAK_HANGUP: log_end("ended by a hangup (SIGHUP)"); break;
    case BREAK_NONE: log_end("the program ended"); break;
  }
  report_after_console();
}

// The conversation log for this run: opened (a failure said now, before the console, and
// again after it), its first line, and its last one on every way out.
void log_start(const app_args& args) {
  log_open();
  log_report_open_failure();
  char nickname[NICKNAME_SIZE];  // as the conversation takes it: cut between characters
  cp932_copy(nickname, sizeof nickname, args.nickname);
  log_begin(args.server, args.port, nickname);
  std::atexit(log_end_at_exit);
}

// The log's last line after run_chat, in the words of what the user was told.
void log_finish(int16_t result) {
  if (result == -1) {
    const char* failure = connection_failure_text();
    log_end(failure[0] != '\0' ? failure : "the console could not open (machine initial error)");
  } else {
    const char* reported = end_reason_reported();
    log_end(reported[0] != '\0' ? reported : "the server ended the conversation");
  }
}

}  // namespace

// Exit status: 1 for a wrong command line, a settings list that could not be written, an
// unresolvable server or a conversation that could not begin; 0 after a conversation; the
// stack's own when it ends the program.
int main(int argc, char** argv) {
  open_missing_standard_streams();
  dos_init_streams();
  std::fputs(BANNER, stdout);
  // The arguments as a DOS command line holds them: code page 932.
  char** arguments = nullptr;
  command_line_fault fault;
  if (command_line_convert(argc, argv, &arguments, &fault) != 0) {
    report_unconvertible(fault);
    return 1;
  }
  app_args args;
  app_command command = app_parse_args(argc, arguments, &args);
  // Answered before the stack starts: they need neither the network nor its trace.
  if (command == APP_HELP) {
    std::fputs(USAGE, stdout);
    std::fputs(HELP, stdout);
    return 0;
  }
  if (command == APP_VERSION) {
    std::fputs("varnel " VARNEL_VERSION "\n", stdout);
    return 0;
  }
  if (int status = 0; read_settings(command, &status)) return status;
  net_trace_init();
  net_init();
  std::atexit(net_trace_report);  // a trace that failed is said on every way out
  if (command == APP_USAGE) {
    std::fputs(USAGE, stdout);
    return 1;
  }
  uint32_t address = net_resolve(args.server);
  if (address == 0) {
    report_unresolved(args.server);
    return 1;
  }
  log_start(args);
  int16_t result = run_chat(address, args.port, args.nickname);
  log_finish(result);
  report_after_console();  // the console has closed: the terminal shows it
  return result == -1 ? 1 : 0;
}
