// The server message table: for each command word the server sends, the history lines the
// client adds, how they are drawn and what the chat loop does then. Server texts only ever
// fill a template's "%s". Nothing here touches the network.
#include "chat/messages.h"

#include <cstring>

#include "chat/message_style.h"
#include "console/bell.h"
#include "console/history.h"
#include "console/names.h"
#include "settings/settings.h"
#include "text/cp932.h"

namespace {

// Where a template's "%s" takes its text from.
enum message_text : uint8_t { TEXT_NONE = 0, TEXT_COMMAND, TEXT_LINE1, TEXT_LINE2 };

// What follows the formatted text.
enum message_then : uint8_t {
  THEN_NOTHING = 0,
  THEN_LINE2 = 1,         // line 2 as a history line of its own, when present
  THEN_ALL_LINES = 2,     // every argument line, in order
  THEN_LINES_1_TO_3 = 4,  // lines 1, 2 and 3, each when present
  THEN_KEEP_ERROR = 8,    // line 1 is kept as the server's last error text
};

// How the settings style a message's texts (highlight, colours, bell).
enum message_look : uint8_t {
  LOOK_PLAIN = 0,
  LOOK_SAY,    // marked when line 2 names you and another member said it; line 1 its [name]
  LOOK_ALERT,  // always marked (a telegram, a call to a channel): every text of the frame
};

// The nicknames a message shows, noted for completion (setting `complete`).
enum message_names : uint8_t {
  NAMES_NONE = 0,
  NAMES_ALL_LINES,  // every argument line (a member list)
  NAMES_LINE1,      // who logged on, who spoke
  NAMES_LINE2,      // the new name of a NAME
};

struct server_message {
  const char* word;  // compared byte for byte; null matches every word (the last row)
  const char* format;
  message_text fill[2];
  uint8_t then;
  message_action action = MESSAGE_NOTHING;
  message_look look = LOOK_PLAIN;
  message_names names = NAMES_NONE;
};

constexpr server_message SERVER_MESSAGES[] = {
    {"OK", "*** %s", {TEXT_LINE1, TEXT_NONE}, THEN_NOTHING},
    {"ERROR", "*** ERROR:%s", {TEXT_LINE1, TEXT_NONE}, THEN_KEEP_ERROR},
    {"BEGIN", "*** Connect %s", {TEXT_LINE1, TEXT_NONE}, THEN_LINE2, MESSAGE_SEND_WHOALL},
    {"END", "*** Disconnect", {TEXT_NONE, TEXT_NONE}, THEN_NOTHING, MESSAGE_END},
    // *** メンバー一覧
    {"WHO", "*** \x83\x81\x83\x93\x83o\x81[\x88\xEA\x97\x97", {TEXT_NONE, TEXT_NONE},
     THEN_ALL_LINES, MESSAGE_NOTHING, LOOK_PLAIN, NAMES_ALL_LINES},
    {"SAY", "[%s] %s", {TEXT_LINE1, TEXT_LINE2}, THEN_NOTHING, MESSAGE_NOTHING, LOOK_SAY, NAMES_LINE1},
    // *** %s さんから電報が届きました
    {"CALL",
     "*** %s \x82\xB3\x82\xF1\x82\xA9\x82\xE7\x93"
     "d\x95\xF1\x82\xAA\x93\xCD\x82\xAB\x82\xDC\x82\xB5\x82\xBD",
     {TEXT_LINE1, TEXT_NONE}, THEN_LINE2, MESSAGE_NOTHING, LOOK_ALERT},
    // *** %s さんが logon しました
    {"LOGON", "*** %s \x82\xB3\x82\xF1\x82\xAA logon \x82\xB5\x82\xDC\x82\xB5\x82\xBD",
     {TEXT_LINE1, TEXT_NONE}, THEN_NOTHING, MESSAGE_NOTHING, LOOK_PLAIN, NAMES_LINE1},
    // *** %s さんが logoff しました
    {"LOGOFF", "*** %s \x82\xB3\x82\xF1\x82\xAA logoff \x82\xB5\x82\xDC\x82\xB5\x82\xBD",
     {TEXT_LINE1, TEXT_NONE}, THEN_NOTHING},
    // *** %s さんが名前を %s に変更しました
    {"NAME",
     "*** %s \x82\xB3\x82\xF1\x82\xAA\x96\xBC\x91O\x82\xF0 %s "
     "\x82\xC9\x95\xCF\x8DX\x82\xB5\x82\xDC\x82\xB5\x82\xBD",
     {TEXT_LINE1, TEXT_LINE2}, THEN_NOTHING, MESSAGE_NOTHING, LOOK_PLAIN, NAMES_LINE2},
    // *** チャンネル %s へ呼ばれています
    {"PULL",
     "*** \x83`\x83\x83\x83\x93\x83l\x83\x8B %s "
     "\x82\xD6\x8C\xC4\x82\xCE\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7",
     {TEXT_LINE1, TEXT_NONE}, THEN_NOTHING, MESSAGE_NOTHING, LOOK_ALERT},
    // "Unkown" is spelled so on purpose: it is the text this client has always shown for a
    // frame it does not know, and whoever reads its history may look for it.
    {nullptr, "Unkown %s", {TEXT_COMMAND, TEXT_NONE}, THEN_LINES_1_TO_3},
};

char message_text_buffer[MESSAGE_TEXT_SIZE];  // the formatted text before it goes to history
char server_error[SERVER_ERROR_SIZE];          // line 1 of the last ERROR frame, cut to fit
bool name_attr_given = false;                  // the history has the rule of a name's colour

// Keeps `text` (null: none) as the server's last error text, cut between characters.
void keep_server_error(const char* text) {
  size_t length = text != nullptr ? cp932_cut(text, SERVER_ERROR_SIZE - 1) : 0;
  if (length > 0) std::memcpy(server_error, text, length);
  server_error[length] = '\0';
}

// Every template leaves room for a whole line of the receive buffer in the text buffer.
constexpr bool templates_fit() {
  for (const server_message& message : SERVER_MESSAGES) {
    int16_t length = 0;
    while (message.format[length] != '\0') ++length;
    if (length >= MESSAGE_TEMPLATE_MAX) return false;
  }
  return true;
}
static_assert(templates_fit());

// A SAY's row fills its "%s" with lines 1 and 2, the sender and the text, as its styling
// reads them.
constexpr bool says_fill_sender_then_text() {
  for (const server_message& message : SERVER_MESSAGES) {
    if (message.look == LOOK_SAY && (message.fill[0] != TEXT_LINE1 || message.fill[1] != TEXT_LINE2)) return false;
  }
  return true;
}
static_assert(says_fill_sender_then_text());

// Argument line `i` (0 is line 1), or null when the frame has fewer lines.
const char* frame_line(const frame_view& frame, int i) {
  return i < frame.line_count ? frame.lines[i] : nullptr;
}

// With `complete` on, the nicknames the frame shows, noted for completion (console/names;
// a line the frame lacks is no name). `sender_length`: a SAY's line 1's bytes (-1: not known).
void note_names(const server_message& message, const frame_view& frame, int sender_length,
                const settings_values& in_force) {
  if (message.names == NAMES_NONE || !in_force.complete) return;
  if (message.names == NAMES_ALL_LINES) {
    for (int i = 0; i < frame.line_count; ++i) names_note(frame.lines[i]);
  } else if (message.names == NAMES_LINE1 && sender_length >= 0) {
    names_note(frame_line(frame, 0), static_cast<size_t>(sender_length));
  } else {
    names_note(frame_line(frame, message.names == NAMES_LINE1 ? 0 : 1));
  }
}

const char* frame_text(const frame_view& frame, message_text which) {
  switch (which) {
    case TEXT_COMMAND: return frame.command;
    case TEXT_LINE1: return frame_line(frame, 0);
    case TEXT_LINE2: return frame_line(frame, 1);
    case TEXT_NONE: break;
  }
  return nullptr;
}

// The attribute of another member's name, from its bytes: the history's rule for a "[name]"
// it colours when it draws it.
uint8_t name_attr(const uint8_t* name, int length) { return STYLE_NAME_ATTRS[style_name_colour(name, length)]; }

// What the settings make of a frame of message row `message`: the style of its texts,
// whether highlight marks it, whether it is your own SAY.
struct message_styling {
  history_style style;
  bool marked = false;
  bool own = false;
};

// A SAY's line 1's bytes, from where the texts of the template's two "%s" begin in the
// formatted text (`starts`, -1: not filled): the formatted text holds both lines whole (the
// buffer has room for a whole receive buffer), so line 1 ends where line 2 begins, less the
// "] " between. -1 for another frame.
int say_sender_length(const server_message& message, const int16_t* starts) {
  if (message.look != LOOK_SAY || starts[0] < 0 || starts[1] < 0) return -1;
  return starts[1] - starts[0] - 2;
}

// `texts`: what the template's two "%s" were filled with (in a SAY, its lines 1 and 2);
// `starts`: as say_sender_length has them, in the formatted text of `length` bytes, line 1
// of `sender_length` bytes.
message_styling style_frame(const server_message& message, const char* const* texts, const char* nickname,
                            const int16_t* starts, int16_t length, int sender_length,
                            const settings_values& in_force) {
  message_styling out;
  // Without a setting that looks, no text is looked at.
  if (!in_force.highlight && !in_force.colours && in_force.bell == BELL_OFF) return out;
  if (message.look == LOOK_ALERT) out.marked = true;
  if (message.look == LOOK_SAY) {
    const char* sender = texts[0];
    // The first bytes first: most senders are told from you by them.
    out.own = sender != nullptr && nickname != nullptr && sender[0] == nickname[0] && std::strcmp(sender, nickname) == 0;
    const bool marks = in_force.highlight || in_force.bell == BELL_MENTION;
    const char* said = texts[1];
    out.marked = marks && !out.own && said != nullptr && style_mentions(said, length - starts[1], nickname);
    if (in_force.colours && sender != nullptr && starts[0] >= 1 && sender_length >= 0) {
      // "[name]": the brackets around the text line 1 filled in.
      out.style.span_from = static_cast<int16_t>(starts[0] - 1);
      out.style.span_length = static_cast<int16_t>(sender_length + 2);
      if (!name_attr_given) {
        history_set_name_attr(name_attr);
        name_attr_given = true;
      }
      // Another member's name is coloured when it is drawn, from the bytes the history holds,
      // which are the name's unless it ends on a lead byte (one without its trail is stored
      // as a substitute); such a name is coloured now. Asked of the name, not of the text
      // just written (a byte read of a fresh copy waits for the copy).
      const bool as_stored = sender_length == 0 || !cp932_is_lead(static_cast<uint8_t>(sender[sender_length - 1]));
      if (out.own) out.style.span_attr = STYLE_OWN_NAME_ATTR;
      else if (as_stored) out.style.span_named = true;
      else out.style.span_attr = STYLE_NAME_ATTRS[style_name_colour(sender)];
    }
  }
  if (out.marked && in_force.highlight) out.style.attr = STYLE_HIGHLIGHT_ATTR;
  return out;
}

// The bell setting: on what highlight marks (mention), or on every frame but your own SAY
// (all); bell_ring keeps it to once a second.
void ring_for(const message_styling& styling, settings_bell bell) {
  if (bell == BELL_ALL ? !styling.own : bell == BELL_MENTION && styling.marked) bell_ring();
}

// The first row whose word is `word`, byte for byte; the first bytes are compared first,
// so that a frame costs one text comparison, not one a row.
const server_message& find_message(const char* word) {
  for (const server_message& message : SERVER_MESSAGES) {
    if (message.word == nullptr || (message.word[0] == word[0] && std::strcmp(message.word, word) == 0)) return message;
  }
  return SERVER_MESSAGES[sizeof SERVER_MESSAGES / sizeof SERVER_MESSAGES[0] - 1];
}

}  // namespace

message_action show_server_message(const frame_view& frame, const char* nickname) {
  const server_message& message = find_message(frame.command);
  const char* texts[2] = {frame_text(frame, message.fill[0]), frame_text(frame, message.fill[1])};
  int16_t starts[2] = {-1, -1};
  const int16_t length = format_message(message_text_buffer, MESSAGE_TEXT_SIZE, message.format, texts, 2, starts);
  const settings_values& in_force = settings();
  const int sender_length = say_sender_length(message, starts);
  const message_styling styling = style_frame(message, texts, nickname, starts, length, sender_length, in_force);
  history_append_styled(message_text_buffer, styling.style);

  // A telegram's text is drawn as its heading is (LOOK_ALERT: every text of the frame).
  if (message.then & THEN_LINE2) history_append_styled(frame_line(frame, 1), history_style{styling.style.attr});
  if (message.then & THEN_ALL_LINES) {
    for (int i = 0; i < frame.line_count; ++i) history_append(frame.lines[i]);
  }
  if (message.then & THEN_LINES_1_TO_3) {
    for (int i = 0; i < 3; ++i) history_append(frame_line(frame, i));
  }
  if (message.then & THEN_KEEP_ERROR) keep_server_error(frame_line(frame, 0));
  note_names(message, frame, sender_length, in_force);
  ring_for(styling, in_force.bell);
  return message.action;
}

const char* server_error_text() { return server_error; }

void server_error_forget() { server_error[0] = '\0'; }
