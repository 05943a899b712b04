// The settings file of the user: found, read once at start, and put in force; and the
// report of `varnel --settings`.
#pragma once
#include <cstddef>
#include <cstdio>

// The most of the file that is read; a longer file is read up to its last whole line within.
constexpr size_t SETTINGS_FILE_MAX_BYTES = 64u << 10;

// Finds the file (VARNEL_CONFIG when set and not empty; else
// $XDG_CONFIG_HOME/varnel/varnel.conf when that is an absolute path; else
// $HOME/.config/varnel/varnel.conf), reads it and puts its values in force with
// settings_use, the defaults for every key it does not set well. Messages about it go to
// standard error, each naming the file as found (the variable's text, or the path built):
// at most 20, then one line with the count of the rest. No file: nothing printed, unless
// VARNEL_CONFIG named it.
void settings_load();

// One line for each key, in the table's order: "<key> = <value>   (<file>:<line>)", or
// "(default)" for a value the file did not set.
void settings_print(FILE* out);
