// The chat protocol's frame format and limits, the same for the client and varnel-server:
// a frame is a command word line, argument lines and an empty line, every line ended by one
// LF; the sizes are what a client holds, so a server that keeps within them never sends a
// client more than it can take.
#pragma once

constexpr unsigned char FRAME_LF = 0x0A;  // ends every line; two in a row end the frame
constexpr int FRAME_SIZE = 1024;          // bytes of a frame buffer: a frame is at most 1023 bytes and a NUL
constexpr int FRAME_LINE_MAX = 256;       // argument lines of a received frame a client lists
constexpr int NICKNAME_SIZE = 256;        // bytes of the nickname buffer, its NUL included
