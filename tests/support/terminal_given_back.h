// What a program must leave behind on its terminal, whichever way it ended: the modes it
// found, the main screen, the cursor shown and the keypad out of transmit mode.
#pragma once
#include <termios.h>

#include <string>

#include "tests/support/pty_screen.h"

// Empty when the terminal is as `saved` had it (canonical input, echo, signal keys, CR to NL
// on input, NL to CR NL on output), on its main screen with the cursor shown, and the last
// keypad-on string the program wrote (xterm's, as the harness's TERM has it) was undone by a
// keypad-off string; else what is wrong.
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
  // Cursor keys (DECCKM) and keypad (DECKPAM) transmit modes.
  const std::string& raw = s.raw_output();
  for (const auto& [on, off] : {std::pair<const char*, const char*>{"\x1b[?1h", "\x1b[?1l"}, {"\x1b=", "\x1b>"}}) {
    const size_t last_on = raw.rfind(on);
    if (last_on != std::string::npos && (raw.rfind(off) == std::string::npos || raw.rfind(off) < last_on))
      wrong += std::string(" keypad transmit left on (") + (on[1] == '[' ? "cursor keys" : "keypad") + ")";
  }
  return wrong;
}
