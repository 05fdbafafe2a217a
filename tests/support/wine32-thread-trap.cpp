// Why scripts/wine32-ns.sh wants qemu-i386 10 or later where it runs Wine's
// 32-bit side under the emulator (the kernel cannot start 32-bit programs):
// under 7.2, Debian 12's own, a thread dies when it takes an exception or is
// suspended after a later thread has started. Neither GoogleTest nor Ostrel
// code is involved. Not part of the build:
//
//   i686-w64-mingw32-g++-posix -O1 -static -o trap32.exe tests/support/wine32-thread-trap.cpp
//   scripts/wine-run.sh --i686 trap32.exe wait       ends well
//   scripts/wine-run.sh --i686 trap32.exe exception  under 7.2 dies (with WINEDEBUG=+seh:
//                                                    "unexpected trap", c000001d)
//   scripts/wine-run.sh --i686 trap32.exe suspend    under 7.2 ends in a segmentation fault
//                                                    of qemu
//   QEMU_I386=/usr/bin/qemu-i386-static scripts/wine-run.sh --i686 ...  with 7.2
//
// Under 10.0 (scripts/qemu-i386.sh) all three end well, as they do natively.
// Under 7.2 the thread that dies is the earlier one, at the first signal Wine
// sends it (to suspend it) or the first context it restores (after an
// exception); until then system calls work. That qemu's user mode keeps one
// descriptor table for all threads of a process, so the segment that Wine's
// 32-bit threads reach their TEB through, set anew by every thread that
// starts, is probably the later thread's once the earlier one loads it again.
// GoogleTest meets it at the first result (skip or failure) that a test
// program's main thread reports: that starts a watcher thread and at once
// raises an exception (OutputDebugString) in the main thread.

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

HANDLE go;
volatile LONG laterStarted = 0;

DWORD WINAPI Later(LPVOID) {
  laterStarted = 1;
  Sleep(3000);
  return 0;
}

DWORD WINAPI Earlier(LPVOID mode) {
  WaitForSingleObject(go, INFINITE);  // the later thread has started meanwhile
  if (std::strcmp(static_cast<const char*>(mode), "exception") == 0) OutputDebugStringA("x");
  std::printf("the earlier thread ends well\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  char* mode = argc > 1 ? argv[1] : const_cast<char*>("wait");
  go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE earlier = CreateThread(nullptr, 0, Earlier, mode, 0, nullptr);
  Sleep(500);
  CloseHandle(CreateThread(nullptr, 0, Later, nullptr, 0, nullptr));
  while (!laterStarted) Sleep(10);
  if (std::strcmp(mode, "suspend") == 0) {
    SuspendThread(earlier);
    ResumeThread(earlier);
  }
  SetEvent(go);
  WaitForSingleObject(earlier, INFINITE);
  std::printf("the program ends well\n");
  return 0;
}
