#include "platform/posix/SerialDevicesTty.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/posix/SerialDevicesTermios.h"

namespace ostrel::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

int PollTimeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<Milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// The tty's name in /dev, which the COM entry only links to; empty when the
// system does not know it.
std::string TtyName(int fd) {
  char name[PATH_MAX];
  if (::ttyname_r(fd, name, sizeof name) != 0) return {};
  return name;
}

// The path as the user would look for it: a link with the device it leads to.
std::string DescribedPath(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length <= 0) return path;
  target.resize(static_cast<std::size_t>(length));
  return path + " -> " + target;
}

// The device's group when joining it would let the user open the device:
// the group may read it (and write it, unless readOnly) and is not root's.
std::string GroupThatMayOpen(const std::string& path, bool readOnly) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_gid == 0) return {};
  if ((info.st_mode & S_IRGRP) == 0 || (!readOnly && (info.st_mode & S_IWGRP) == 0)) return {};
  std::string buffer(16384, '\0');
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::to_string(info.st_gid);
  }
  return found->gr_name;
}

// read(2) of one byte. libc's read() is a point where a thread may be
// cancelled, and in a process of several threads it marks each call for that
// with two atomic operations on the thread's state: as much work again as the
// rest of a byte's way to the framer. Nothing here cancels threads, so on
// Linux the call goes to the kernel without that bookkeeping.
ssize_t ReadOneByte(int fd, std::uint8_t& byte) {
#if defined(__linux__) && defined(SYS_read)
  return ::syscall(SYS_read, fd, &byte, 1);
#else
  return ::read(fd, &byte, 1);
#endif
}

}  // namespace

std::string PortDevicePath(unsigned portNumber) {
  const std::string name = "COM" + std::to_string(portNumber);
  const char* folder = std::getenv("OSTREL_PORT_DIR");
  if (folder != nullptr && *folder != '\0') return std::string(folder) + "/" + name;
  const std::string entry = "/dev/" + name;
  struct stat info {};
  if (::lstat(entry.c_str(), &info) == 0 || portNumber == 0) return entry;
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

// As Open says it when another program has the tty locked.
Failure TtyDevice::HeldElsewhere(unsigned portNumber) {
  return Failure{
      FailureKind::Busy, posix::ErrorText(EBUSY), DescribedPath(PortDevicePath(portNumber)), {}};
}

std::unique_ptr<TtyDevice> TtyDevice::Open(unsigned portNumber, bool readOnly, Failure& why) {
  const std::string path = PortDevicePath(portNumber);
  ExclusiveTty tty = ExclusiveTty::Open(path, readOnly, why);
  if (!tty.Valid()) {
    why.Path = DescribedPath(path);
    if (why.Kind == FailureKind::AccessDenied) why.Group = GroupThatMayOpen(path, readOnly);
    return nullptr;
  }
  termios found{};
  if (::tcgetattr(tty.Get(), &found) != 0) {
    why = Failure{FailureKind::Other, posix::ErrorText(errno), DescribedPath(path), {}};
    return nullptr;
  }
  tty.GiveBackOnSignal(found);
  const termios raw = RawMode(found);
  termios state{};
  int wake[2] = {-1, -1};
  if (::tcsetattr(tty.Get(), TCSANOW, &raw) != 0 || ::tcgetattr(tty.Get(), &state) != 0 ||
      ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = Failure{FailureKind::Other, posix::ErrorText(errno), DescribedPath(path), {}};
    ::tcsetattr(tty.Get(), TCSANOW, &found);
    return nullptr;
  }
  return std::make_unique<TtyDevice>(portNumber, readOnly, std::move(tty), found, state,
                                     posix::ScopedFd(wake[0]), posix::ScopedFd(wake[1]));
}

TtyDevice::TtyDevice(unsigned portNumber, bool readOnly, ExclusiveTty tty, const termios& found,
                     const termios& state, posix::ScopedFd wakeRead, posix::ScopedFd wakeWrite)
    : PortNumber_(portNumber),
      ReadOnly_(readOnly),
      WakeRead_(std::move(wakeRead)),
      WakeWrite_(std::move(wakeWrite)),
      Tty_(std::move(tty)),
      Found_(found),
      InForce_(state),
      SystemName_(TtyName(Tty_.Get())) {
  std::lock_guard guard(Guard_);
  PublishForReads();
}

void TtyDevice::PublishForReads() {
  ReadFd_.store(Tty_.Get(), std::memory_order_release);
  const std::optional<Milliseconds> wait = OneByteReadWait(Timeouts_);
  ReadWait_.store(wait ? wait->count() : -1, std::memory_order_release);
}

TtyDevice::~TtyDevice() {
  Close();
}

bool TtyDevice::Purge(std::uint32_t flags) {
  std::lock_guard guard(Guard_);
  if (!Tty_.Valid()) return false;
  // The abort flags end pending operations; a tty read ends through
  // CancelRead, and nothing here writes.
  const bool input = (flags & kPurgeRxClear) != 0;
  const bool output = (flags & kPurgeTxClear) != 0;
  if (!input && !output) return true;
  return ::tcflush(Tty_.Get(), input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH) == 0;
}

bool TtyDevice::GetConfig(CommConfig& config) {
  std::lock_guard guard(Guard_);
  termios state{};
  if (!Tty_.Valid() || ::tcgetattr(Tty_.Get(), &state) != 0) return false;
  config = ConfigFromTermios(state);
  return true;
}

bool TtyDevice::SetConfig(const CommConfig& config) {
  std::lock_guard guard(Guard_);
  termios state{};
  if (!Tty_.Valid() || ::tcgetattr(Tty_.Get(), &state) != 0 || !ApplyConfig(config, state)) {
    return false;
  }
  if (::tcsetattr(Tty_.Get(), TCSANOW, &state) != 0) return false;
  ::tcgetattr(Tty_.Get(), &InForce_);
  return true;
}

bool TtyDevice::GetTimeouts(CommTimeouts& timeouts) {
  std::lock_guard guard(Guard_);
  if (!Tty_.Valid()) return false;
  timeouts = Timeouts_;
  return true;
}

bool TtyDevice::SetTimeouts(const CommTimeouts& timeouts) {
  std::lock_guard guard(Guard_);
  if (!Tty_.Valid()) return false;
  Timeouts_ = timeouts;
  PublishForReads();
  return true;
}

ReadOutcome TtyDevice::ReadByte(std::uint8_t& byte) {
  return Read(byte, std::nullopt);
}

ReadOutcome TtyDevice::ReadByteWithin(std::uint8_t& byte, Milliseconds atMost) {
  return Read(byte, atMost);
}

// A byte that is there already costs one call instead of two (and no look
// at the clock); poll() is for waiting, and so for cancelling a wait. The
// wait lies apart so that a byte that is there costs no more than its call.
ReadOutcome TtyDevice::Read(std::uint8_t& byte, std::optional<Milliseconds> atMost) {
  const int fd = ReadFd_.load(std::memory_order_acquire);  // borrowed for the reads
  if (fd < 0) return ReadOutcome::Failed;
  const ssize_t taken = ReadOneByte(fd, byte);
  if (taken == 1) return ReadOutcome::Byte;
  return WaitAndRead(fd, taken, byte, atMost);
}

// After a read that brought no byte (taken: what it returned, errno still
// its own).
ReadOutcome TtyDevice::WaitAndRead(int fd, ssize_t taken, std::uint8_t& byte,
                                   std::optional<Milliseconds> atMost) {
  if (taken == 0 || (errno != EAGAIN && errno != EINTR)) return ReadOutcome::Failed;
  std::optional<Milliseconds> wait;
  if (const std::int64_t most = ReadWait_.load(std::memory_order_acquire); most >= 0) {
    wait = Milliseconds(most);
  }
  if (atMost && (!wait || *atMost < *wait)) wait = atMost;
  std::optional<Clock::time_point> deadline;
  if (wait) deadline = Clock::now() + *wait;
  for (;;) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {WakeRead_.Get(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, PollTimeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReadOutcome::Failed;
    }
    if ((watched[1].revents & POLLIN) != 0) {
      DrainWakeups();
      return ReadOutcome::NoByte;
    }
    if (ready == 0) {
      if (PollTimeout(deadline) == 0) return ReadOutcome::NoByte;
      continue;  // a wait longer than poll() takes at once
    }
    const short events = watched[0].revents;
    if ((events & POLLNVAL) != 0) return ReadOutcome::Failed;
    const ssize_t count = ReadOneByte(fd, byte);
    if (count == 1) return ReadOutcome::Byte;
    // Readable but nothing there: another reader was quicker. A hang-up or
    // error that reads nothing means the device has gone (0: hung up; EIO: a
    // pseudo-terminal whose other side closed).
    if (count < 0 && (errno == EAGAIN || errno == EINTR) && (events & POLLIN) != 0) continue;
    return ReadOutcome::Failed;
  }
}

void TtyDevice::DrainWakeups() {
  char sink[64];
  while (::read(WakeRead_.Get(), sink, sizeof sink) > 0) {
  }
}

// Stays pending until a read that has to wait takes it, so a cancel that
// comes just before that read still ends it.
void TtyDevice::CancelRead() {
  const char wake = 1;
  // A full pipe already holds a pending wake-up.
  [[maybe_unused]] const ssize_t written = ::write(WakeWrite_.Get(), &wake, 1);
}

// Another program's change is undone whole, speed included: the program
// owns the line while it has it open.
bool TtyDevice::RestoreLineSettings() {
  std::lock_guard guard(Guard_);
  termios now{};
  if (!Tty_.Valid() || ::tcgetattr(Tty_.Get(), &now) != 0 || SameLineSettings(now, InForce_)) {
    return false;
  }
  return ::tcsetattr(Tty_.Get(), TCSANOW, &InForce_) == 0;
}

std::string TtyDevice::SystemName() {
  std::lock_guard guard(Guard_);
  return SystemName_;
}

// Raw mode is this program's way of reading, not a setting of the line: a
// terminal program or getty that comes next finds the tty as it was. (A tty
// that has gone takes no settings any more; its close still counts.)
bool TtyDevice::Close() {
  std::lock_guard guard(Guard_);
  if (Tty_.Valid()) ::tcsetattr(Tty_.Get(), TCSANOW, &Found_);
  const bool closed = Tty_.Close();
  PublishForReads();
  return closed;  // true also when gone earlier and not back: nothing left to close
}

// The device that comes back is a new one, found in settings of its own;
// those are what its close gives back.
bool TtyDevice::Reopen() {
  std::lock_guard guard(Guard_);
  Tty_.Close();
  PublishForReads();
  Failure unused;  // a reopen that fails is tried again, and says nothing
  ExclusiveTty tty = ExclusiveTty::Open(PortDevicePath(PortNumber_), ReadOnly_, unused);
  termios found{};
  if (!tty.Valid() || ::tcgetattr(tty.Get(), &found) != 0) return false;
  tty.GiveBackOnSignal(found);
  if (::tcsetattr(tty.Get(), TCSANOW, &InForce_) != 0) return false;
  Tty_ = std::move(tty);
  Found_ = found;
  SystemName_ = TtyName(Tty_.Get());
  PublishForReads();
  return true;
}

}  // namespace ostrel::platform
