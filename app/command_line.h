// The command line as the emulated PC hands it to the program: every argument in code
// page 932. An argument that is valid UTF-8, as a modern terminal types it, is converted;
// one that is not passes unchanged, so raw code page 932 keeps working (pure ASCII is both).
#pragma once
#include <cstdint>

// An argument holding a character that code page 932 lacks.
struct command_line_fault {
  int argument = 0;        // its position in argv: 1 for the first after the program name;
                           // 0 when there was no memory for the converted arguments
  char32_t character = 0;  // the first such character in it
};

// Converts the NUL-terminated `arg` in place (the code page 932 form is never longer): a
// valid UTF-8 text character by character, with the JIS forms the keyboard accepts (U+301C
// as 0x8160 ...); anything else stays as it is. False, with `arg` unchanged and *missing
// set, when a character of a valid UTF-8 text has no code page 932 code.
bool command_line_convert_one(char* arg, char32_t* missing);

// The arguments argv[1..argc) converted into storage of this file (one block for the run;
// a later call replaces it): *converted is argv's counterpart, the program name unchanged
// first and a null pointer last. 0, or -1 with *fault naming the first argument that
// cannot be converted.
int16_t command_line_convert(int argc, char** argv, char*** converted, command_line_fault* fault);
