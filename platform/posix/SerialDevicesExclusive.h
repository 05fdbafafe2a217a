#pragma once

#include <termios.h>

#include <string>
#include <utility>

#include "platform/Failure.h"
#include "platform/posix/SystemError.h"

namespace ostrel::platform {

// A tty held for this process alone, opened with O_NONBLOCK, close-on-exec
// and without making it the controlling terminal.
//
// Two locks make it exclusive. An advisory lock keeps out every other opener
// that locks, each copy of this program among them; it ends with the process,
// however the process ends. The tty's exclusive flag (TIOCEXCL) also keeps
// out programs that do not lock, root excepted; but it belongs to the tty, not
// to the process, and stays set while anybody else holds the tty open (the
// other side of a pseudo-terminal does). So the flag is cleared on close, and
// also when a signal whose default action ends the process arrives (an
// interrupt, a hang-up, a crash): the process then clears the flags of every
// tty it holds, gives each the settings it was found with (GiveBackOnSignal),
// and ends by the same signal, at once. Signals that were
// ignored or handled when the first tty was opened are left alone. SIGKILL
// cannot be caught: after it, a tty whose other side stays open refuses
// every opener but root until that side closes it.
class ExclusiveTty {
 public:
  ExclusiveTty() = default;
  ExclusiveTty(ExclusiveTty&& other) noexcept = default;
  ExclusiveTty& operator=(ExclusiveTty&& other) noexcept;
  ~ExclusiveTty() { Close(); }

  // Empty when the tty cannot be opened or is held by another process; `why`
  // then has the kind and the system's text (its path is the caller's).
  static ExclusiveTty Open(const std::string& path, bool readOnly, Failure& why);

  int Get() const { return fd_.Get(); }
  bool Valid() const { return fd_.Valid(); }

  // Settings that the tty gets back when a signal ends the process (one of
  // those that clear the exclusive flag): as it was found, for the next user.
  void GiveBackOnSignal(const termios& settings);

  // Clears the exclusive flag and closes the tty, which is empty afterwards;
  // true when the close succeeded or there was nothing to close.
  bool Close();

 private:
  explicit ExclusiveTty(posix::ScopedFd fd) : fd_(std::move(fd)) {}

  posix::ScopedFd fd_;
};

}  // namespace ostrel::platform
