#pragma once

#include <string>

namespace ostrel::platform {

// Opens the tty at path for this process alone, with O_NONBLOCK, close-on-exec
// and without making it the controlling terminal; -1 when it cannot be opened
// or is held by another process.
//
// Two locks make it exclusive. An advisory lock keeps out every other opener
// that locks, each copy of this program among them; it ends with the process,
// however the process ends. The tty's exclusive flag (TIOCEXCL) also keeps
// out programs that do not lock, root excepted; but it belongs to the tty, not
// to the process, and stays set while anybody else holds the tty open (the
// other side of a pseudo-terminal does). So the flag is cleared on close, and
// also when a signal whose default action ends the process arrives (an
// interrupt, a hang-up, a crash): the process then clears the flags of every
// tty it holds and ends by the same signal, at once. Signals that were
// ignored or handled when the first tty was opened are left alone. SIGKILL
// cannot be caught: after it, a tty whose other side stays open refuses
// every opener but root until that side closes it.
int OpenExclusive(const std::string& path, bool readOnly);

// Clears the exclusive flag and closes fd; true when the close succeeded.
bool CloseExclusive(int fd);

}  // namespace ostrel::platform
