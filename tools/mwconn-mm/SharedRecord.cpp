// The record lives where the C library keeps shared-memory objects: the file
// NAME in /dev/shm is the object "/NAME" that Ostrel opens with shm_open.
//
// Ostrel copies the radio fields out with one read of the object it holds,
// sharing no lock with us, and before each read looks the name up again and
// takes a new object under it once that holds the whole record. So an update
// is never written into the published object: it is written whole into a new
// object under a name no reader looks for, and then renamed over the record's
// name. A reader holds either the old object, which never changes again, or
// the new one, complete before it got the name.
#include "SharedRecord.h"

#include <fcntl.h>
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

// A new object `name` in `folder` holding `bytes`, readable and writable by
// its owner only; its device and inode. The file mode is set after creation,
// where the umask has no say.
void CreateObject(int folder, const std::string& name, std::span<const std::uint8_t> bytes,
                  struct stat& status) {
  ScopedFd fd(
      ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.Get() < 0) {
    if (errno == EEXIST) {
      throw std::runtime_error(
          "/" + name +
          " exists already: another mwconn-mm or simulator uses this instance suffix, or one was "
          "killed before it could remove its objects (--replace removes them)");
    }
    throw SystemError("cannot create /" + name);
  }
  if (::fchmod(fd.Get(), 0600) != 0 ||
      ::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0 || !WriteAll(fd.Get(), bytes) ||
      ::fstat(fd.Get(), &status) != 0) {
    const int error = errno;
    ::unlinkat(folder, name.c_str(), 0);
    errno = error;
    throw SystemError("cannot fill /" + name);
  }
}

}  // namespace

ScopedFd::~ScopedFd() {
  if (Fd_ >= 0) ::close(Fd_);
}

SharedRecord::SharedRecord(std::string name, std::size_t size, bool replace)
    : Name_(std::move(name)),
      // A leading dot: no MWconn name, with any instance suffix, looks like it.
      TemporaryName_(".mwconn-mm." + std::to_string(::getpid())),
      Size_(size),
      Folder_(::open(kSharedMemoryFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (Name_.empty() || Name_.find('/') != std::string::npos) {
    throw std::runtime_error("\"" + Name_ + "\" cannot name a shared-memory object");
  }
  if (Folder_.Get() < 0) throw SystemError(std::string("cannot open ") + kSharedMemoryFolder);
  if (replace) ::unlinkat(Folder_.Get(), Name_.c_str(), 0);
  struct stat status {};
  CreateObject(Folder_.Get(), Name_, std::vector<std::uint8_t>(Size_), status);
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
  // One left by a publication that failed half-way is ours: the name has our
  // process number.
  ::unlinkat(Folder_.Get(), TemporaryName_.c_str(), 0);
  struct stat status {};
  CreateObject(Folder_.Get(), TemporaryName_, bytes, status);
  if (::renameat(Folder_.Get(), TemporaryName_.c_str(), Folder_.Get(), Name_.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(Folder_.Get(), TemporaryName_.c_str(), 0);
    errno = error;
    throw SystemError("cannot publish /" + Name_);
  }
  Device_ = status.st_dev;
  Inode_ = status.st_ino;
}

}  // namespace mwconnmm
