#pragma once

// Windows only: the start of a child process that the tests' child helpers
// (ChildProcess, the MWconn tests' PipedChild) share.

#include <windows.h>

#include <string>

#include "ChildProcess.h"

namespace ostrel::test {

// Starts the program at `path` with the command line and the standard
// handles given, which must be inheritable; every inheritable handle of this
// process is handed down. The process handle, or null when it cannot start.
HANDLE StartWithStdHandles(const std::string& path, std::string commandLine, HANDLE input,
                           HANDLE output, HANDLE error);

}  // namespace ostrel::test
