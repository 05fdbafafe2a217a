// MWconn's objects on POSIX systems: the semaphore is the named semaphore "/"
// + its name, each file mapping the shared-memory object "/" + its name. The
// Windows names keep their backslash ("/Global\MWCONN_IO"): it is an ordinary
// character here.
//
// Unlike a Windows section, a shared-memory object can shrink, and its name
// can be removed and given to a new object while we hold the old one. So the
// record is never mapped: a view is a descriptor whose bytes are copied out
// with pread (a shrunk object gives a short read, where a mapped page past
// its new end would kill the process with SIGBUS), and each read looks the
// name up anew to follow a restarted MWconn to its new object, and fails
// while the name names no record: an ended MWconn's last values are no
// current ones.
//
// The names live in one folder that every local user may write to, so any of
// them can make an object under a name that is still free, or put a FIFO or a
// link there. Only regular objects owned by this user or by root count;
// anything else is treated as absent.
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/SystemError.h"

namespace ostrel::platform {

namespace {

using posix::ScopedFd;

// Where the C library keeps the shared-memory object "/NAME" (the file NAME)
// and the named semaphore "/NAME" (the file sem.NAME).
constexpr std::string_view kSharedMemoryFolder = "/dev/shm/";
constexpr std::string_view kSemaphoreFilePrefix = "sem.";

std::string SharedMemoryPath(std::string_view posixName, std::string_view prefix = {}) {
  std::string path(kSharedMemoryFolder);
  path += prefix;
  path += posixName.substr(1);
  return path;
}

// The system's name for one of MWconn's objects, or none when the name cannot
// be passed on unchanged: a NUL inside would cut it short and name another
// object, and a slash inside is not portable (some systems take it as a path).
std::optional<std::string> PosixObjectName(std::string_view name) {
  if (name.find_first_of(std::string_view("\0/", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string result = "/";
  result += name;
  return result;
}

bool GrantsWrite(std::uint32_t access) {
  return (access & kFileMapWrite) != 0;
}

bool Trusted(const struct stat& status) {
  return S_ISREG(status.st_mode) && (status.st_uid == ::geteuid() || status.st_uid == 0);
}

bool SameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name's object when it is one we trust, with what fstat says of it;
// empty otherwise. Opening a FIFO for reading would wait for a writer for
// ever, hence O_NONBLOCK (which changes nothing for a regular object); a link
// is not followed.
ScopedFd OpenTrustedObject(const std::string& posixName, int access, struct stat& status) {
  ScopedFd fd(::shm_open(posixName.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
  if (!fd.Valid() || ::fstat(fd.Get(), &status) != 0 || !Trusted(status)) return ScopedFd();
  return fd;
}

// All of the bytes from the offset on, or false: a short read means that the
// object now ends before them.
bool ReadAll(int fd, std::size_t offset, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    buffer = buffer.subspan(static_cast<std::size_t>(count));
    offset += static_cast<std::size_t>(count);
  }
  return true;
}

struct CloseSemaphore {
  void operator()(sem_t* semaphore) const { ::sem_close(semaphore); }
};
using ScopedSemaphore = std::unique_ptr<sem_t, CloseSemaphore>;

class PosixSemaphore : public KernelObject {
 public:
  explicit PosixSemaphore(ScopedSemaphore semaphore) : Semaphore_(std::move(semaphore)) {}

 private:
  ScopedSemaphore Semaphore_;
};

class PosixMappedView : public MappedView {
 public:
  PosixMappedView(std::string posixName, ScopedFd fd, const struct stat& status, std::size_t size)
      : PosixName_(std::move(posixName)),
        Path_(SharedMemoryPath(PosixName_)),
        Fd_(std::move(fd)),
        Status_(status),
        Size_(size) {}

  std::size_t Size() const override { return Size_; }

  bool Read(std::size_t offset, std::span<std::uint8_t> buffer) override {
    if (offset > Size_ || buffer.size() > Size_ - offset) return false;
    if (!FollowName()) return false;
    return ReadAll(Fd_.Get(), offset, buffer);
  }

 private:
  // Whether the name still leads to a record, and to which. A name that is
  // gone, or that now names something we do not trust, means MWconn's record
  // is gone: the object we hold then only has its last values, which must not
  // pass for current ones, so it is let go and the read fails until a record
  // is there again. A new object is taken once it holds the whole view: until
  // its maker has sized it, the object held before answers (a record made
  // anew in place of the one held is seen whole or not at all); when none is
  // held, the read fails. While the name stays, this is one stat of its file
  // beside the read; only a new object is opened (and examined again, as it
  // may have changed since the stat).
  bool FollowName() {
    struct stat status {};
    if (::fstatat(AT_FDCWD, Path_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !Trusted(status)) {
      Fd_.Reset();
      return false;
    }
    if (Fd_.Valid() && SameObject(status, Status_)) return true;
    if (!HoldsView(status)) return Fd_.Valid();
    ScopedFd fd = OpenTrustedObject(PosixName_, O_RDONLY, status);
    if (!fd.Valid()) {
      // Gone, or exchanged for one we do not trust, since the stat.
      Fd_.Reset();
      return false;
    }
    if (!HoldsView(status)) return Fd_.Valid();
    Fd_ = std::move(fd);
    Status_ = status;
    return true;
  }

  bool HoldsView(const struct stat& status) const {
    return status.st_size >= 0 && static_cast<std::uintmax_t>(status.st_size) >= Size_;
  }

  std::string PosixName_;
  std::string Path_;
  ScopedFd Fd_;
  struct stat Status_;
  std::size_t Size_;
};

class PosixFileMapping : public FileMapping {
 public:
  PosixFileMapping(std::string posixName, ScopedFd fd, bool writable)
      : PosixName_(std::move(posixName)), Fd_(std::move(fd)), Writable_(writable) {}

  std::unique_ptr<MappedView> MapView(std::uint32_t access, std::size_t length) override {
    // A view is only made of bytes the object holds, and asks for no more
    // access than the object was opened with.
    struct stat status {};
    if (length == 0 || (GrantsWrite(access) && !Writable_) || ::fstat(Fd_.Get(), &status) != 0 ||
        status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) < length) {
      return nullptr;
    }
    // The view's own descriptor, which it may exchange for the name's next
    // object; the mapping keeps the one it was opened with.
    ScopedFd fd(::fcntl(Fd_.Get(), F_DUPFD_CLOEXEC, 0));
    if (!fd.Valid()) return nullptr;
    return std::make_unique<PosixMappedView>(PosixName_, std::move(fd), status, length);
  }

 private:
  std::string PosixName_;
  ScopedFd Fd_;
  bool Writable_;
};

// sem_open takes whatever file bears the name: it is examined first. The
// folder is sticky, so a file of ours found there cannot be exchanged by
// another user before sem_open opens it.
bool TrustedSemaphoreFile(std::string_view posixName) {
  const std::string path = SharedMemoryPath(posixName, kSemaphoreFilePrefix);
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  return fd.Valid() && ::fstat(fd.Get(), &status) == 0 && Trusted(status);
}

}  // namespace

// Semaphores are always opened for use, whatever the access asked for; a
// handle being inherited has no counterpart here (nothing survives exec).
std::unique_ptr<KernelObject> OpenNamedSemaphore(std::string_view name, std::uint32_t, bool) {
  const auto posixName = PosixObjectName(name);
  if (!posixName || !TrustedSemaphoreFile(*posixName)) return nullptr;
  sem_t* const opened = ::sem_open(posixName->c_str(), 0);
  if (opened == SEM_FAILED) return nullptr;
  return std::make_unique<PosixSemaphore>(ScopedSemaphore(opened));
}

// Full and write access open the object for reading and writing, read access
// for reading only; the file mode of the object decides whether that is
// granted. The descriptor is never inherited.
std::unique_ptr<FileMapping> OpenNamedFileMapping(std::string_view name, std::uint32_t access,
                                                  bool) {
  auto posixName = PosixObjectName(name);
  if (!posixName) return nullptr;
  const bool writable = GrantsWrite(access);
  struct stat status {};
  ScopedFd fd = OpenTrustedObject(*posixName, writable ? O_RDWR : O_RDONLY, status);
  if (!fd.Valid()) return nullptr;
  return std::make_unique<PosixFileMapping>(std::move(*posixName), std::move(fd), writable);
}

}  // namespace ostrel::platform
