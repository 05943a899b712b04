// ASCII letter case, for the texts that are compared without it (slash command names,
// configuration keys): only a-z fold; every other byte, code page 932 ones included, stays.
#pragma once
#include <cstdint>

constexpr uint8_t ascii_upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c; }
