// The conversation log, on request: with VARNEL_LOG naming a file, every text the history
// is given is appended to it as one UTF-8 line after the local date and time, between a line
// of the log's own that opens the run and one that closes it. Unprintable bytes are written
// as the screen shows them, so the file is safe to print on a terminal.
#pragma once
#include <cstdint>

// Opens the file VARNEL_LOG names, when it is set and not empty (else the log is off):
// appended to, created with mode 0600, never through a symbolic link, refused unless it is
// a regular file that the user owns (a file planted by someone else is never written). A
// failure is kept for log_report. Closes any log opened before (and forgets its failure).
void log_open();

// The run's first line: "--- log opened: server <server> port <port>, nickname <nickname>"
// (code page 932 texts, each shown on its own as the screen would show it). Nothing when
// the log is off.
void log_begin(const char* server, uint16_t port, const char* nickname);
// The run's last line, "--- log closed: <how>" (`how` in code page 932), written once after
// log_begin: later calls do nothing, so the way out that comes first names the ending.
void log_end(const char* how);

// Appends "YYYY-MM-DD HH:MM:SS <text>\n": the code page 932 text as UTF-8, pairs and
// substitutes as render_next gives them, at most the 32767 bytes the history stores. Does
// nothing when the log is off; a write that fails ends the log and is kept for log_report.
void log_text(const char* text);

// Writes the failure kept, once, to standard error: "varnel: the log VARNEL_LOG=<path>
// cannot be written: <reason>", the path's unprintable bytes escaped. Nothing otherwise.
void log_report();
// The same line for a log that could not be opened, written now (before the console opens)
// and kept for log_report, which says it again once the console has closed.
void log_report_open_failure();
