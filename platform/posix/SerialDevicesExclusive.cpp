#include "platform/posix/SerialDevicesExclusive.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace ostrel::platform {

namespace {

// The descriptors of the ttys held with the exclusive flag set, each stored
// as descriptor + 1 so that 0 marks a free slot. A signal handler reads them,
// so they live in a fixed array of lock-free atomics: nothing to allocate,
// nothing to lock. More ttys than slots are held all the same; their flags
// are then cleared on close only.
constexpr std::size_t kSlots = 32;
static_assert(std::atomic<int>::is_always_lock_free);
constinit std::array<std::atomic<int>, kSlots> gHeld{};
// Beside each slot, the settings its tty gets back when a signal ends the
// process; they count once their flag is set, after they were written.
static_assert(std::atomic<bool>::is_always_lock_free);
constinit std::array<termios, kSlots> gGiveBack{};
constinit std::array<std::atomic<bool>, kSlots> gGiveBackSet{};

void Remember(int fd) {
  for (std::atomic<int>& slot : gHeld) {
    int free = 0;
    if (slot.compare_exchange_strong(free, fd + 1)) return;
  }
}

// The slot that holds fd, or kSlots.
std::size_t SlotOf(int fd) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (gHeld[i].load() == fd + 1) return i;
  }
  return kSlots;
}

void Forget(int fd) {
  const std::size_t slot = SlotOf(fd);
  if (slot == kSlots) return;
  gGiveBackSet[slot].store(false);
  gHeld[slot].store(0);
}

// The signals whose default action ends the process: the interrupt from the
// console, the end of the session, a request to terminate, and the crashes.
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                       SIGBUS, SIGABRT, SIGFPE, SIGILL};

// Async-signal-safe throughout. A descriptor that another thread closes just
// after it was read here costs at worst one TIOCNXCL on whatever takes its
// number next, in a process that is ending.
void ReleaseTtysAndEnd(int sig) {
  const int savedErrno = errno;
  for (std::size_t i = 0; i < kSlots; ++i) {
    const int held = gHeld[i].load();
    if (held == 0) continue;
    if (gGiveBackSet[i].load()) ::tcsetattr(held - 1, TCSANOW, &gGiveBack[i]);
    ::ioctl(held - 1, TIOCNXCL);
  }
  // The same signal again, now with its default action, so that whoever
  // waits for the process sees it end by that signal (with a core file where
  // that is the default). It is blocked while this handler runs and arrives
  // when unblocked.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(sig, &byDefault, nullptr);
  ::raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  errno = savedErrno;
}

// Once, before the first flag is set. Only signals still at their default
// action get the handler: one ignored by whoever started the program (nohup)
// stays ignored, and one that other code handles stays with that code.
void HandleEndingSignals() {
  static const bool installed = [] {
    struct sigaction ours {};
    ours.sa_handler = ReleaseTtysAndEnd;
    sigemptyset(&ours.sa_mask);
    // Another ending signal waits until the flags are cleared.
    for (const int sig : kEndingSignals) sigaddset(&ours.sa_mask, sig);
    for (const int sig : kEndingSignals) {
      struct sigaction current {};
      if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        ::sigaction(sig, &ours, nullptr);
      }
    }
    return true;
  }();
  (void)installed;
}

// What a failed open(2) of a device means for the user. A tty whose hardware
// is not there (a ttyS without its UART) fails with EIO or ENXIO.
FailureKind OpenFailureKind(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EIO:
      return FailureKind::NotFound;
    case EACCES:
    case EPERM:
      return FailureKind::AccessDenied;
    case EBUSY:  // the exclusive flag of another user's program
      return FailureKind::Busy;
    default:
      return FailureKind::Other;
  }
}

}  // namespace

ExclusiveTty& ExclusiveTty::operator=(ExclusiveTty&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::move(other.fd_);
  }
  return *this;
}

ExclusiveTty ExclusiveTty::Open(const std::string& path, bool readOnly, Failure& why) {
  HandleEndingSignals();
  posix::ScopedFd fd(
      ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) {
    const int error = errno;
    why.Kind = OpenFailureKind(error);
    why.Message = posix::ErrorText(error);
    return ExclusiveTty();
  }
  if (::isatty(fd.Get()) == 0) {
    why.Kind = FailureKind::Other;
    why.Message = "not a serial device (no tty)";
    return ExclusiveTty();
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    // Another copy of this program, or any program that locks its ports:
    // said as the system says a busy device, which is what it means here.
    const int error = errno;
    why.Kind = error == EWOULDBLOCK ? FailureKind::Busy : FailureKind::Other;
    why.Message = posix::ErrorText(error == EWOULDBLOCK ? EBUSY : error);
    return ExclusiveTty();
  }
  // Remembered first: a signal between the two finds a flag to clear, or a
  // flag not yet set.
  Remember(fd.Get());
  ExclusiveTty tty(std::move(fd));
  if (::ioctl(tty.Get(), TIOCEXCL) != 0) {
    why.Kind = FailureKind::Other;
    why.Message = posix::ErrorText(errno);
    return ExclusiveTty();
  }
  return tty;
}

void ExclusiveTty::GiveBackOnSignal(const termios& settings) {
  const std::size_t slot = SlotOf(fd_.Get());
  if (slot == kSlots) return;
  gGiveBackSet[slot].store(false);
  gGiveBack[slot] = settings;
  gGiveBackSet[slot].store(true);
}

bool ExclusiveTty::Close() {
  if (!fd_.Valid()) return true;
  ::ioctl(fd_.Get(), TIOCNXCL);
  // Forgotten before the close, so that a signal handler never clears the
  // flag of whatever gets the descriptor's number next.
  Forget(fd_.Get());
  return ::close(fd_.Release()) == 0;
}

}  // namespace ostrel::platform
