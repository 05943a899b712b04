// The display of the emulated PC: the DOS/V shadow buffer and the colour text memory, shown
// through a backend. Its services for the console are declared in pc/bios.h, the console's
// seam; this header adds what the rest of pc/ and the tests need.
#pragma once
#include "pc/bios.h"
#include "pc/display_backend.h"

// The backend the next display_open takes; null for the terminal (the default). Closes the
// display first.
void display_use_backend(const display_backend* backend);
