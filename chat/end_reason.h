// Why a conversation ended on the connection's side, said in one line on standard error
// once the console has closed, and kept for the conversation log's closing line.
#pragma once
#include "net/net.h"

// Writes "varnel: <how the connection ended>", then ": <server_error>" when the server's
// last ERROR text is not empty, and a line end; nothing for NET_ENDING_NONE. The server's
// text (code page 932) is written as UTF-8, every byte that is not a printable character as
// the screen's substitute, so nothing from the server reaches the terminal as a control.
// `error_text` is the stack's text for a connection the network lost.
void report_end_reason(net_ending ending, const char* error_text, const char* server_error);
// What the last report_end_reason said after "varnel: ", the server's text still in code
// page 932 (for the log, which shows it as the screen does); "" when it said nothing.
const char* end_reason_reported();
