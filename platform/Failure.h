#pragma once

#include <string>

namespace ostrel::platform {

// What a failed system call said, in the terms a message to the user needs:
// the kind decides the advice, the system's own text and the path tried are
// shown as they are.
enum class FailureKind {
  NotFound,      // no such file or device
  AccessDenied,  // the user may not open it
  Busy,          // another process holds it
  Other,
};

struct Failure {
  FailureKind Kind = FailureKind::Other;
  // The system's own text for the error ("No such file or directory").
  std::string Message;
  // The path tried, as the user would look for it ("/dev/COM3 -> /dev/ttyUSB0").
  std::string Path;
  // The group whose members may open what was tried, where the system has
  // one that would let the user in (POSIX: the device file's group); empty
  // otherwise.
  std::string Group;
};

}  // namespace ostrel::platform
