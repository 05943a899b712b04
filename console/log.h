// The conversation log, on request: with VARNEL_LOG naming a file, every text the history
// is given is appended to it as one UTF-8 line after the local date and time. Unprintable
// bytes are written as the screen shows them, so the file is safe to print on a terminal.
#pragma once

// Opens the file VARNEL_LOG names, when it is set and not empty (else the log is off):
// appended to, created with mode 0600, never through a symbolic link, refused unless it is
// a regular file. A failure is kept for log_report. Closes any log opened before (and
// forgets its failure).
void log_open();

// Appends "YYYY-MM-DD HH:MM:SS <text>\n": the code page 932 text as UTF-8, pairs and
// substitutes as render_next gives them, at most the 32767 bytes the history stores. Does
// nothing when the log is off; a write that fails ends the log and is kept for log_report.
void log_text(const char* text);

// Writes the failure kept, once, to standard error: "varnel: the log VARNEL_LOG=<path>
// cannot be written: <reason>", the path's unprintable bytes escaped. Nothing otherwise.
void log_report();
