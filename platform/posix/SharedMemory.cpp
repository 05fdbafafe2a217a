// MWconn's objects on POSIX systems: the semaphore is the named semaphore "/"
// + its name, each file mapping the shared-memory object "/" + its name. The
// Windows names keep their backslash ("/Global\MWCONN_IO"): it is an ordinary
// character here.
#include "SharedMemory.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace ostrel::platform {

namespace {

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

class PosixSemaphore : public KernelObject {
 public:
  explicit PosixSemaphore(sem_t* semaphore) : Semaphore_(semaphore) {}
  ~PosixSemaphore() override { sem_close(Semaphore_); }
  PosixSemaphore(const PosixSemaphore&) = delete;
  PosixSemaphore& operator=(const PosixSemaphore&) = delete;

 private:
  sem_t* Semaphore_;
};

class PosixMappedView : public MappedView {
 public:
  PosixMappedView(void* address, std::size_t size) : Address_(address), Size_(size) {}
  ~PosixMappedView() override { munmap(Address_, Size_); }
  PosixMappedView(const PosixMappedView&) = delete;
  PosixMappedView& operator=(const PosixMappedView&) = delete;

  const std::uint8_t* Data() const override { return static_cast<const std::uint8_t*>(Address_); }
  std::size_t Size() const override { return Size_; }

 private:
  void* Address_;
  std::size_t Size_;
};

class PosixFileMapping : public FileMapping {
 public:
  explicit PosixFileMapping(int descriptor) : Descriptor_(descriptor) {}
  ~PosixFileMapping() override { close(Descriptor_); }
  PosixFileMapping(const PosixFileMapping&) = delete;
  PosixFileMapping& operator=(const PosixFileMapping&) = delete;

  std::unique_ptr<MappedView> MapView(std::uint32_t access, std::size_t length) override {
    // Pages past the object's end are mapped without complaint, and the first
    // read of one faults: a view is only made of bytes the object holds.
    struct stat status {};
    if (length == 0 || fstat(Descriptor_, &status) != 0 || status.st_size < 0 ||
        static_cast<std::uintmax_t>(status.st_size) < length) {
      return nullptr;
    }
    // A descriptor opened for reading only refuses a writable view, as a
    // mapping opened with read access refuses a view with write access.
    const int protection = GrantsWrite(access) ? PROT_READ | PROT_WRITE : PROT_READ;
    void* address = mmap(nullptr, length, protection, MAP_SHARED, Descriptor_, 0);
    if (address == MAP_FAILED) return nullptr;
    return std::make_unique<PosixMappedView>(address, length);
  }

 private:
  int Descriptor_;
};

}  // namespace

// Semaphores are always opened for use, whatever the access asked for; a
// handle being inherited has no counterpart here (nothing survives exec).
std::unique_ptr<KernelObject> OpenNamedSemaphore(std::string_view name, std::uint32_t, bool) {
  const auto posixName = PosixObjectName(name);
  if (!posixName) return nullptr;
  sem_t* semaphore = sem_open(posixName->c_str(), 0);
  if (semaphore == SEM_FAILED) return nullptr;
  return std::make_unique<PosixSemaphore>(semaphore);
}

// Full and write access open the object for reading and writing, read access
// for reading only; the file mode of the object decides whether that is
// granted. The descriptor is never inherited (shm_open sets close-on-exec).
std::unique_ptr<FileMapping> OpenNamedFileMapping(std::string_view name, std::uint32_t access,
                                                  bool) {
  const auto posixName = PosixObjectName(name);
  if (!posixName) return nullptr;
  const int descriptor = shm_open(posixName->c_str(), GrantsWrite(access) ? O_RDWR : O_RDONLY, 0);
  if (descriptor < 0) return nullptr;
  return std::make_unique<PosixFileMapping>(descriptor);
}

}  // namespace ostrel::platform
