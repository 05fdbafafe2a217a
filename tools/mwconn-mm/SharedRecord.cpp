// The record lives where the C library keeps shared-memory objects: the file
// NAME in /dev/shm is the object "/NAME" that Ostrel opens with shm_open.
//
// Ostrel copies the radio fields out with one read of the object it holds,
// sharing no lock with us, and before each read looks the name up again and
// takes a new object under it once that holds the whole record. So an update
// is never written into the published object: it is written whole into a new
// object under a name no reader looks for, and then renamed over the record's
// name. That name is random and made with O_EXCL: /dev/shm is open to every
// local user, and a name known in advance could be taken first. A reader holds either the old
// object, which never changes again, or the new one, complete before it got the name.
#include "SharedRecord.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace mwconnmm {

namespace {

constexpr const char* kSharedMemoryFolder = "/dev/shm";

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const ssize_t count =
        ::pwrite(fd, bytes.data() + offset, bytes.size() - offset, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    offset += static_cast<std::size_t>(count);
  }
  return true;
}

// A new object `name` in `folder`, readable and writable by its owner only;
// empty when the name is taken (EEXIST tells). O_EXCL makes sure the object
// is one we made: a name somebody else took first, or a link planted there,
// is never opened. The file mode is set after creation, where the umask has
// no say.
ScopedFd CreateObject(int folder, const std::string& name) {
  return ScopedFd(
      ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// Fills the object just made as `name` with `bytes`; its device and inode.
// On failure the object is removed again.
void FillObject(int folder, const std::string& name, const ScopedFd& fd,
                std::span<const std::uint8_t> bytes, struct stat& status) {
  if (::fchmod(fd.Get(), 0600) != 0 ||
      ::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0 || !WriteAll(fd.Get(), bytes) ||
      ::fstat(fd.Get(), &status) != 0) {
    const int error = errno;
    ::unlinkat(folder, name.c_str(), 0);
    errno = error;
    throw SystemError("cannot fill /" + name);
  }
}

// Temporary names tried for one publication before it gives up: a name that
// is taken is, with random names, somebody's deliberate doing, not chance.
constexpr int kTemporaryNameAttempts = 16;

}  // namespace

ScopedFd::~ScopedFd() {
  if (Fd_ >= 0) ::close(Fd_);
}

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept {
  if (this != &other) {
    if (Fd_ >= 0) ::close(Fd_);
    Fd_ = std::exchange(other.Fd_, -1);
  }
  return *this;
}

std::string RandomTemporaryName() {
  std::uint8_t random[8];
  std::size_t filled = 0;
  while (filled < sizeof random) {
    const ssize_t count = ::getrandom(random + filled, sizeof random - filled, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw SystemError("cannot draw a random name");
    filled += static_cast<std::size_t>(count);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  // A leading dot: no MWconn name, with any instance suffix, looks like it.
  std::string name = ".mwconn-mm.";
  for (const std::uint8_t byte : random) {
    name += kDigits[byte >> 4];
    name += kDigits[byte & 0x0F];
  }
  return name;
}

SharedRecord::SharedRecord(std::string name, std::size_t size, bool replace,
                           TemporaryNames temporaryNames)
    : Name_(std::move(name)),
      TemporaryNames_(std::move(temporaryNames)),
      Size_(size),
      Folder_(::open(kSharedMemoryFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (Name_.empty() || Name_.find('/') != std::string::npos) {
    throw std::runtime_error("\"" + Name_ + "\" cannot name a shared-memory object");
  }
  if (Folder_.Get() < 0) throw SystemError(std::string("cannot open ") + kSharedMemoryFolder);
  if (replace) ::unlinkat(Folder_.Get(), Name_.c_str(), 0);
  const ScopedFd fd = CreateObject(Folder_.Get(), Name_);
  if (fd.Get() < 0) {
    if (errno == EEXIST) {
      throw std::runtime_error(
          "/" + Name_ +
          " exists already: another mwconn-mm or simulator uses this instance suffix, or one was "
          "killed before it could remove its objects (--replace removes them)");
    }
    throw SystemError("cannot create /" + Name_);
  }
  struct stat status {};
  FillObject(Folder_.Get(), Name_, fd, std::vector<std::uint8_t>(Size_), status);
  Device_ = status.st_dev;
  Inode_ = status.st_ino;
}

SharedRecord::~SharedRecord() {
  struct stat status {};
  if (::fstatat(Folder_.Get(), Name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      status.st_dev == Device_ && status.st_ino == Inode_) {
    ::unlinkat(Folder_.Get(), Name_.c_str(), 0);
  }
}

void SharedRecord::Publish(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != Size_) throw std::runtime_error("a record of the wrong size");
  std::string temporary;
  ScopedFd fd;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && fd.Get() < 0; ++attempt) {
    temporary = TemporaryNames_();
    fd = CreateObject(Folder_.Get(), temporary);
    if (fd.Get() < 0 && errno != EEXIST) throw SystemError("cannot create /" + temporary);
  }
  if (fd.Get() < 0) {
    throw std::runtime_error("cannot publish /" + Name_ + ": " +
                             std::to_string(kTemporaryNameAttempts) +
                             " temporary names in a row were taken already");
  }
  struct stat status {};
  FillObject(Folder_.Get(), temporary, fd, bytes, status);
  if (::renameat(Folder_.Get(), temporary.c_str(), Folder_.Get(), Name_.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(Folder_.Get(), temporary.c_str(), 0);
    errno = error;
    throw SystemError("cannot publish /" + Name_);
  }
  Device_ = status.st_dev;
  Inode_ = status.st_ino;
}

}  // namespace mwconnmm
