// The server message table: for each command word the server sends, the history lines the
// client adds and what the chat loop does then. Server texts only ever fill a template's
// "%s". Nothing here touches the network.
#include "chat/messages.h"

#include <cstring>

#include "chat/nicknames.h"
#include "console/history.h"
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

struct server_message {
  const char* word;  // compared byte for byte; null matches every word (the last row)
  const char* format;
  message_text fill[2];
  uint8_t then;
  message_action action = MESSAGE_NOTHING;
};

constexpr server_message SERVER_MESSAGES[] = {
    {"OK", "*** %s", {TEXT_LINE1, TEXT_NONE}, THEN_NOTHING},
    {"ERROR", "*** ERROR:%s", {TEXT_LINE1, TEXT_NONE}, THEN_KEEP_ERROR},
    {"BEGIN", "*** Connect %s", {TEXT_LINE1, TEXT_NONE}, THEN_LINE2, MESSAGE_SEND_WHOALL},
    {"END", "*** Disconnect", {TEXT_NONE, TEXT_NONE}, THEN_NOTHING, MESSAGE_END},
    // *** メンバー一覧
    {"WHO", "*** \x83\x81\x83\x93\x83o\x81[\x88\xEA\x97\x97", {TEXT_NONE, TEXT_NONE},
     THEN_ALL_LINES},
    {"SAY", "[%s] %s", {TEXT_LINE1, TEXT_LINE2}, THEN_NOTHING},
    // *** %s さんから電報が届きました
    {"CALL",
     "*** %s \x82\xB3\x82\xF1\x82\xA9\x82\xE7\x93"
     "d\x95\xF1\x82\xAA\x93\xCD\x82\xAB\x82\xDC\x82\xB5\x82\xBD",
     {TEXT_LINE1, TEXT_NONE}, THEN_LINE2},
    // *** %s さんが logon しました
    {"LOGON", "*** %s \x82\xB3\x82\xF1\x82\xAA logon \x82\xB5\x82\xDC\x82\xB5\x82\xBD",
     {TEXT_LINE1, TEXT_NONE}, THEN_NOTHING},
    // *** %s さんが logoff しました
    {"LOGOFF", "*** %s \x82\xB3\x82\xF1\x82\xAA logoff \x82\xB5\x82\xDC\x82\xB5\x82\xBD",
     {TEXT_LINE1, TEXT_NONE}, THEN_NOTHING},
    // *** %s さんが名前を %s に変更しました
    {"NAME",
     "*** %s \x82\xB3\x82\xF1\x82\xAA\x96\xBC\x91O\x82\xF0 %s "
     "\x82\xC9\x95\xCF\x8DX\x82\xB5\x82\xDC\x82\xB5\x82\xBD",
     {TEXT_LINE1, TEXT_LINE2}, THEN_NOTHING},
    // *** チャンネル %s へ呼ばれています
    {"PULL",
     "*** \x83`\x83\x83\x83\x93\x83l\x83\x8B %s "
     "\x82\xD6\x8C\xC4\x82\xCE\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7",
     {TEXT_LINE1, TEXT_NONE}, THEN_NOTHING},
    // "Unkown" is spelled so on purpose: it is the text this client has always shown for a
    // frame it does not know, and whoever reads its history may look for it.
    {nullptr, "Unkown %s", {TEXT_COMMAND, TEXT_NONE}, THEN_LINES_1_TO_3},
};

char message_text_buffer[MESSAGE_TEXT_SIZE];  // the formatted text before it goes to history
char server_error[SERVER_ERROR_SIZE];          // line 1 of the last ERROR frame, cut to fit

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

// Argument line `i` (0 is line 1), or null when the frame has fewer lines.
const char* frame_line(const frame_view& frame, int i) {
  return i < frame.line_count ? frame.lines[i] : nullptr;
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

const server_message& find_message(const char* word) {
  for (const server_message& message : SERVER_MESSAGES) {
    if (message.word == nullptr || std::strcmp(message.word, word) == 0) return message;
  }
  return SERVER_MESSAGES[sizeof SERVER_MESSAGES / sizeof SERVER_MESSAGES[0] - 1];
}

}  // namespace

message_action show_server_message(const frame_view& frame) {
  const server_message& message = find_message(frame.command);
  const char* texts[2] = {frame_text(frame, message.fill[0]), frame_text(frame, message.fill[1])};
  format_message(message_text_buffer, MESSAGE_TEXT_SIZE, message.format, texts, 2);
  history_append(message_text_buffer);

  if (message.then & THEN_LINE2) history_append(frame_line(frame, 1));
  if (message.then & THEN_ALL_LINES) {
    for (int i = 0; i < frame.line_count; ++i) history_append(frame.lines[i]);
  }
  if (message.then & THEN_LINES_1_TO_3) {
    for (int i = 0; i < 3; ++i) history_append(frame_line(frame, i));
  }
  if (message.then & THEN_KEEP_ERROR) keep_server_error(frame_line(frame, 0));
  nicknames_note(frame);  // for completion
  return message.action;
}

const char* server_error_text() { return server_error; }

void server_error_forget() { server_error[0] = '\0'; }
