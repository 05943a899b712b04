// The nicknames a received frame shows, noted for completion (console/names).
#pragma once

#include "chat/frame.h"

// With the setting `complete` on, notes the nicknames of a frame the server sent: every
// member of a WHO list, who logged on, the new name of a NAME, the speaker of a SAY.
void nicknames_note(const frame_view& frame);
