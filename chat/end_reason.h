// Why a conversation ended on the connection's side, said in one line on standard error
// once the console has closed, and kept for the conversation log's closing line; the same
// words for the screen while the console is still open.
#pragma once
#include <cstddef>

#include "chat/messages.h"  // SERVER_ERROR_SIZE
#include "net/net.h"

// Room for end_reason_words: the longest words, ": " and the server's text.
constexpr size_t END_REASON_WORDS_SIZE = 128 + 2 + SERVER_ERROR_SIZE;

// Writes "varnel: <how the connection ended>", then ": <server_error>" when the server's
// last ERROR text is not empty, and a line end; nothing for NET_ENDING_NONE. The server's
// text (code page 932) is written as UTF-8, every byte that is not a printable character as
// the screen's substitute, so nothing from the server reaches the terminal as a control.
// `error_text` is the stack's text for a connection the network lost.
void report_end_reason(net_ending ending, const char* error_text, const char* server_error);
// The same words in code page 932 into `out` (the server's text as it came, cut between
// characters to fit), without "varnel: " and the line end; "" for NET_ENDING_NONE. For the
// screen, which shows every byte safely: the status row of a held screen, the history.
void end_reason_words(net_ending ending, const char* error_text, const char* server_error, char* out,
                      size_t size);
// What the last report_end_reason said after "varnel: ", the server's text still in code
// page 932 (for the log, which shows it as the screen does); "" when it said nothing.
const char* end_reason_reported();
