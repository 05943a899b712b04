// What a program must leave behind on its terminal, whichever way it ended: the modes it
// found, the main screen, the cursor shown, and every mode it turned on (keypad transmit,
// meta, bracketed paste) off again.
#pragma once
#include <termios.h>

#include <string>

#include "tests/support/pty_screen.h"

// Empty when the terminal is as `saved` had it (canonical input, echo, signal keys, CR to NL
// on input, NL to CR NL on output), on its main screen with the cursor shown, and the last
// string that turns on a mode (xterm's, as the harness's TERM has it) was undone by the one
// that turns it off; else what is wrong.
inline std::string terminal_not_given_back(const pty_screen& s, const termios& saved) {
  std::string wrong;
  termios now;
  if (!s.slave_termios(&now)) return "modes unreadable";
  struct {
    const char* name;
    bool saved, now;
  } modes[] = {
      {"icanon", (saved.c_lflag & ICANON) != 0, (now.c_lflag & ICANON) != 0},
      {"echo", (saved.c_lflag & ECHO) != 0, (now.c_lflag & ECHO) != 0},
      {"isig", (saved.c_lflag & ISIG) != 0, (now.c_lflag & ISIG) != 0},
      {"icrnl", (saved.c_iflag & ICRNL) != 0, (now.c_iflag & ICRNL) != 0},
      {"onlcr", (saved.c_oflag & ONLCR) != 0, (now.c_oflag & ONLCR) != 0},
  };
  for (const auto& m : modes)
    if (m.saved != m.now) wrong += std::string(m.now ? " " : " -") + m.name;
  if (s.alt_screen()) wrong += " alternate screen";
  if (!s.cursor_visible()) wrong += " cursor hidden";
  // Cursor keys (DECCKM) and keypad (DECKPAM) transmit modes, meta mode (terminfo smm),
  // bracketed paste.
  const std::string& raw = s.raw_output();
  const struct {
    const char* on;
    const char* off;
    const char* name;
  } switches[] = {
      {"\x1b[?1h", "\x1b[?1l", "cursor keys transmit"},
      {"\x1b=", "\x1b>", "keypad transmit"},
      {"\x1b[?1034h", "\x1b[?1034l", "meta mode"},
      {"\x1b[?2004h", "\x1b[?2004l", "bracketed paste"},
  };
  for (const auto& m : switches) {
    const size_t last_on = raw.rfind(m.on);
    if (last_on != std::string::npos && (raw.rfind(m.off) == std::string::npos || raw.rfind(m.off) < last_on))
      wrong += std::string(" ") + m.name + " left on";
  }
  return wrong;
}
