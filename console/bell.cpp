// The bell: rung through the display's bell service, at most once a second.
#include "console/bell.h"

#include "base/clock.h"
#include "pc/bios.h"

namespace {

struct bell_module {
  int64_t last = -1;  // clock_ms of the last ring; negative: none yet
};
bell_module ringing;

}  // namespace

bool bell_due(int64_t now, int64_t last) { return last < 0 || now - last >= BELL_INTERVAL_MS; }

void bell_ring() {
  const int64_t now = clock_ms();
  if (!bell_due(now, ringing.last)) return;
  ringing.last = now;
  bios_bell();
}

void bell_forget() { ringing.last = -1; }
