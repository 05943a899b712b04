// The line that says why the connection ended: each ending's words, and the server's last
// ERROR text turned into UTF-8 with every unprintable byte shown as its substitute.
#include <gtest/gtest.h>

#include <string>

#include "chat/end_reason.h"
#include "tests/chat/chat_fixture.h"

namespace {

std::string reason(net_ending ending, const char* error_text, const std::string& server_error) {
  captured_streams streams;
  report_end_reason(ending, error_text, server_error.c_str());
  streams.stop();
  EXPECT_EQ(streams.out(), "");
  return streams.err();
}

TEST(EndReason, EachEndingAndTheServersText) {
  struct row {
    const char* name;
    net_ending ending;
    const char* error_text;
    std::string server_error;  // code page 932, as the server sent it
    std::string said;          // UTF-8
  };
  const row rows[] = {
      {"still there", NET_ENDING_NONE, "", "the room is full", ""},
      {"closed", NET_ENDING_CLOSED, "", "", "varnel: the server closed the connection\n"},
      {"closed, room full", NET_ENDING_CLOSED, "", "the room is full",
       "varnel: the server closed the connection: the room is full\n"},
      {"reset", NET_ENDING_RESET, "Remote reset connection", "", "varnel: the server reset the connection\n"},
      {"given up", NET_ENDING_GIVEN_UP, "Connection timed out", "busy",
       "varnel: the server stopped reading; the connection was given up: busy\n"},
      {"lost", NET_ENDING_LOST, "Host Unreachable", "",
       "varnel: the connection to the server was lost (Host Unreachable)\n"},
      {"japanese", NET_ENDING_CLOSED, "", cp932("満員です") + " \xB1",
       "varnel: the server closed the connection: 満員です ｱ\n"},
      // Controls and escapes as the screen shows them; bytes that are no character as U+FFFD,
      // a lead byte whose trail is no character on its own and the byte after it afresh.
      {"hostile", NET_ENDING_CLOSED, "", "\x1b]0;owned\x07\x1b[2J\r\x7f\xff\x80\x82 \x82",
       "varnel: the server closed the connection: ␛]0;owned␇␛[2J␍␡��� �\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(reason(r.ending, r.error_text, r.server_error), r.said);
  }
}

// The words the screen is given: the same as the line's, the server's text in code page 932
// as it came (the screen shows it safely), cut between characters to the room given.
TEST(EndReason, TheSameWordsForTheScreen) {
  struct row {
    const char* name;
    net_ending ending;
    const char* error_text;
    std::string server_error;
    size_t room;
    std::string words;
  };
  const std::string full = cp932("満員です");
  const row rows[] = {
      {"still there", NET_ENDING_NONE, "", "busy", END_REASON_WORDS_SIZE, ""},
      {"closed", NET_ENDING_CLOSED, "", "", END_REASON_WORDS_SIZE, "the server closed the connection"},
      {"reset, with the text", NET_ENDING_RESET, "", full + "\x1b[2J", END_REASON_WORDS_SIZE,
       "the server reset the connection: " + full + "\x1b[2J"},
      {"lost", NET_ENDING_LOST, "Net Unreachable", "", END_REASON_WORDS_SIZE,
       "the connection to the server was lost (Net Unreachable)"},
      {"cut between characters", NET_ENDING_CLOSED, "", full, 32 + 2 + 4,
       "the server closed the connection: " + full.substr(0, 2)},
      {"the longest text fits", NET_ENDING_LOST, "Connection timed out", std::string(SERVER_ERROR_SIZE - 1, 'e'),
       END_REASON_WORDS_SIZE,
       "the connection to the server was lost (Connection timed out): " + std::string(SERVER_ERROR_SIZE - 1, 'e')},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string out(r.room, 'x');
    end_reason_words(r.ending, r.error_text, r.server_error.c_str(), out.data(), out.size());
    EXPECT_EQ(std::string(out.c_str()), r.words);
  }
}

}  // namespace
