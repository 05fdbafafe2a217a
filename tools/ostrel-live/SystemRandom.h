#pragma once

#include <cstddef>

namespace ostrel::live {

// Fills `bytes` from the system's cryptographic random source (getrandom on
// Linux, /dev/urandom elsewhere, BCryptGenRandom on Windows). Ends the
// program when the source fails: a guessable token would be worse.
void FillRandom(unsigned char* bytes, std::size_t size);

// Standard output is a terminal that takes ANSI control sequences (on
// Windows a console switched to them).
bool StdoutIsAnsiTerminal();

}  // namespace ostrel::live
