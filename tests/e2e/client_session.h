// One run of the real varnel binary for the end-to-end tests: on a real pseudo-terminal
// read through libvterm, in a scratch directory (its HOME, working directory and
// WATTCP.CFG), with standard output and error captured in files, against a scripted peer.
// No settings file reaches it but the one a test gives (use_settings, or the environment).
#pragma once
#include <termios.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scratch_config.h"

namespace e2e {

// The title row and the texts the client prints on its standard streams.
inline const std::string title_text = "Varnel client for DOS version 1.00";
inline const std::string banner = "Varnel client for DOS version 0.01, Created by ZENTAR.\n";
inline const std::string usage = "usage : varnel [server] {{[port]} [name]}\n";

// Trims the blanks at the end of a screen row.
inline std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct client_session {
  ScratchDir dir;
  LoopbackServer server;
  pty_screen screen;
  std::string nickname = "alice";
  std::string settings_file;   // named by VARNEL_CONFIG when not empty
  bool streams_on_terminal = false;  // standard output and error left on the terminal

  explicit client_session(int rows = 25, int cols = 80) : screen(rows, cols) {
    // A short socket delay; name lookups go to 127.0.0.1 only and give up soon.
    dir.write("WATTCP.CFG", "SOCKDELAY = 5\nNAMESERVER = 127.0.0.1\nDOMAINTO = 2\n");
  }

  // The next start reads a settings file holding `text` (dir/varnel.conf).
  void use_settings(const std::string& text) {
    dir.write("varnel.conf", text);
    settings_file = dir.file("varnel.conf");
  }

  // Starts varnel with `args` (after the program name). The scratch HOME holds no settings
  // file, and the settings variables of the tests' own environment are removed; `env`
  // may set them ("NAME=value") after that.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{binary("varnel")};
    argv.insert(argv.end(), args.begin(), args.end());
    pty_spawn_options o;
    o.env = {"HOME=" + dir.path(), "WATTCP.CFG=" + dir.path(), "VARNEL_CONFIG", "XDG_CONFIG_HOME"};
    if (!settings_file.empty()) o.env.push_back("VARNEL_CONFIG=" + settings_file);
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.cwd = dir.path();
    if (!streams_on_terminal) {
      o.stdout_path = dir.file("stdout");
      o.stderr_path = dir.file("stderr");
    }
    return screen.spawn(argv, o);
  }

  // Starts varnel against the scripted server and waits until it has announced the
  // nickname and shows its console. `begin` is what the server received.
  bool connect(std::string* begin = nullptr) {
    if (!start({"127.0.0.1", std::to_string(server.port()), nickname})) return false;
    if (!server.accept(10000)) return false;
    std::string b = server.read_until("\n\n", 10000);
    if (begin) *begin = b;
    return b == "BEGIN\n" + nickname + "\n\n" && screen.wait_for_text(title_text, 10000);
  }

  // Sends a frame and waits until `shown` (UTF-8) is on the screen.
  bool show(const std::string& frame, const std::string& shown) {
    return server.send(frame) && screen.wait_for_text(shown, 10000);
  }

  // Types keys and returns the next frame the server receives.
  std::string type(const std::string& keys) {
    if (!screen.send(keys)) return "(typing failed)";
    return server.read_until("\n\n", 10000);
  }

  std::string out() const { return dir.read("stdout"); }
  std::string err() const { return dir.read("stderr"); }

  // Rows 1 .. n of the history window, blanks at their ends trimmed.
  std::vector<std::string> history(int n) const {
    std::vector<std::string> rows;
    for (int r = 1; r <= n; ++r) rows.push_back(rtrim(screen.row_text(r)));
    return rows;
  }

  // The terminal as a user needs it after the program: main screen, cursor shown, and its
  // line discipline cooked again (canonical input and echo).
  bool terminal_given_back() const {
    struct termios t;
    bool cooked = screen.slave_termios(&t) && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    return cooked && !screen.alt_screen() && screen.cursor_visible();
  }
};

}  // namespace e2e
