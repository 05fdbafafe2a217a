#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "SystemRandom.h"

namespace ostrel::live {

void FillRandom(unsigned char* bytes, std::size_t size) {
  if (size > 0xFFFFFFFFu ||
      !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    std::fputs("ostrel-live: the system's random source failed\n", stderr);
    std::abort();
  }
}

bool StdoutIsAnsiTerminal() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace ostrel::live
