// The key step: the line editor takes at most one key; a finished line goes out as a SAY
// frame, or, when it begins with "/", is a slash command looked up in one table.
#include "chat/commands.h"

#include <cstdint>
#include <cstdio>

#include "chat/frame.h"
#include "console/history.h"
#include "console/input.h"
#include "console/names.h"
#include "settings/settings.h"
#include "text/ascii.h"
#include "text/cp932.h"

namespace {

using command_action = void (*)(const char* argument, char* nickname);

struct commands_state {
  bool end_sent = false;  // END went out on the user's command
};
commands_state commands;

void show_help(const char*, char*) {
  history_append("*** \x83w\x83\x8B\x83v");                    // *** ヘルプ
  history_append("/WHO");
  history_append("/NAME [\x90V\x82\xB5\x82\xA2\x96\xBC\x91O]");  // /NAME [新しい名前]
  history_append("/MEMO [\x83\x81\x83\x82]");                  // /MEMO [メモ]
  history_append("/QUIT");
}

void send_end(const char*, char* nickname) {
  send_frame("END", nickname);
  commands.end_sent = true;
}

void send_whoall(const char*, char* nickname) { send_frame("WHOALL", nickname); }

// NAME with a text: it becomes the nickname (blanks kept) and goes to the server.
void rename_self(const char* argument, char* nickname) {
  if (argument[0] == '\0') return;
  cp932_copy(nickname, NICKNAME_SIZE, argument);
  send_frame("NAME", nickname);
}

void send_memo(const char* argument, char*) { send_frame("MEMO", argument); }

// What a command does while there is no connection.
enum unconnected_use : uint8_t {
  UNCONNECTED_RUN,       // as ever: it needs no server
  UNCONNECTED_LEAVE,     // ends the conversation
  UNCONNECTED_NOT_SENT,  // shown as not sent
};

struct slash_command {
  const char* name;  // upper case; matched ignoring the case of ASCII a-z
  command_action action;
  unconnected_use unconnected;
};

constexpr slash_command SLASH_COMMANDS[] = {
    {"HELP", show_help, UNCONNECTED_RUN},       {"QUIT", send_end, UNCONNECTED_LEAVE},
    {"END", send_end, UNCONNECTED_LEAVE},       {"EXIT", send_end, UNCONNECTED_LEAVE},
    {"WHO", send_whoall, UNCONNECTED_NOT_SENT}, {"NAME", rename_self, UNCONNECTED_NOT_SENT},
    {"MEMO", send_memo, UNCONNECTED_NOT_SENT},
};

// True when the `length` bytes at `word` are `name` as a whole word, ignoring ASCII case.
bool name_matches(const char* word, int16_t length, const char* name) {
  int16_t i = 0;
  for (; i < length; ++i) {
    if (name[i] == '\0') return false;
    if (ascii_upper(static_cast<uint8_t>(word[i])) != static_cast<uint8_t>(name[i])) return false;
  }
  return name[i] == '\0';
}

// Splits "/name argument" at its first blank: the command of that name (null when there is
// none) and its argument in *argument.
const slash_command* find_slash_command(const char* line, const char** argument) {
  const char* word = line + 1;
  int16_t length = 0;
  while (word[length] != '\0' && word[length] != ' ') ++length;
  *argument = word[length] == ' ' ? word + length + 1 : word + length;
  for (const slash_command& command : SLASH_COMMANDS) {
    if (name_matches(word, length, command.name)) return &command;
  }
  return nullptr;
}

// A finished line that found no connection to go to, in the history.
void show_not_sent(const char* line) {
  static constexpr char PREFIX[] = "*** not sent (not connected): ";
  char text[sizeof PREFIX + LINE_BUFFER_SIZE];
  std::snprintf(text, sizeof text, "%s%s", PREFIX, line);
  history_append(text);
}

void send_say(const char* line) { send_frame("SAY", line); }

// The line the editor finished, if any: a chat line (and every line of a paste the user said
// to send, even one that begins with "/") goes to `say`; a command line gives its command,
// with its argument in *argument (null: no line, a chat line, or no such command). A typed
// line is taken off the input row; a pasted one leaves the line being typed as it is.
const slash_command* finish_line(char* line_buffer, void (*say)(const char*), const char** argument) {
  const int16_t finished = input_poll(line_buffer, LINE_BUFFER_SIZE);
  if (finished == 0) return nullptr;
  if (finished != INPUT_PASTED) input_reset();
  if (finished == INPUT_PASTED || line_buffer[0] != '/') {
    say(line_buffer);
    return nullptr;
  }
  return find_slash_command(line_buffer, argument);
}

}  // namespace

void key_step(char* line_buffer, char* nickname) {
  // Completion offers it last, read from the buffer when a Tab asks (a rename shows then).
  if (settings().complete) names_follow_own(nickname);
  const char* argument = nullptr;
  const slash_command* command = finish_line(line_buffer, send_say, &argument);
  if (command != nullptr) command->action(argument, nickname);
}

bool key_step_unconnected(char* line_buffer, char* nickname) {
  // Without a connection a chat line cannot go out: it is said so in the history.
  if (settings().complete) names_follow_own(nickname);
  const char* argument = nullptr;
  const slash_command* command = finish_line(line_buffer, show_not_sent, &argument);
  if (command == nullptr) return false;  // no line, a chat line, or no such command (nothing, as ever)
  switch (command->unconnected) {
    case UNCONNECTED_RUN: command->action(argument, nickname); break;
    case UNCONNECTED_LEAVE: return true;
    case UNCONNECTED_NOT_SENT: show_not_sent(line_buffer); break;
  }
  return false;
}

bool commands_end_sent() { return commands.end_sent; }

void commands_forget() { commands.end_sent = false; }
