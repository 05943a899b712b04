// Which argument lines of which frames are nicknames, for completion.
#include "chat/nicknames.h"

#include <cstring>

#include "console/names.h"
#include "settings/settings.h"

namespace {

enum nickname_lines : uint8_t { NICKNAME_ALL_LINES, NICKNAME_LINE1, NICKNAME_LINE2 };

struct nickname_source {
  const char* word;  // compared byte for byte, as the message table compares
  nickname_lines lines;
};
constexpr nickname_source NICKNAME_SOURCES[] = {
    {"WHO", NICKNAME_ALL_LINES},
    {"LOGON", NICKNAME_LINE1},
    {"NAME", NICKNAME_LINE2},  // the new name
    {"SAY", NICKNAME_LINE1},   // the speaker
};

}  // namespace

void nicknames_note(const frame_view& frame) {
  if (!settings().complete) return;
  for (const nickname_source& source : NICKNAME_SOURCES) {
    if (source.word[0] != frame.command[0] || std::strcmp(source.word, frame.command) != 0) continue;
    if (source.lines == NICKNAME_ALL_LINES) {
      for (int i = 0; i < frame.line_count; ++i) names_note(frame.lines[i]);
    } else {
      const int line = source.lines == NICKNAME_LINE1 ? 0 : 1;
      if (line < frame.line_count) names_note(frame.lines[line]);
    }
    return;
  }
}
