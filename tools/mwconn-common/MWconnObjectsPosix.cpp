// MWconn's objects on POSIX systems: the named semaphore "/" + name and the
// shared-memory object "/" + name, the names as the program looks for them.
//
// Access is the object's file mode. Full access: the owner may read and write
// (0600). Read-only: the owner may only read (0400), so opening the record for
// writing is refused; the simulator keeps writing through the view it mapped
// before. A process with the right to override file modes (root) is refused
// nothing.
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "MWconnObjects.h"

namespace mwconnstandin {

namespace {

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string AlreadyThere(const std::string& what) {
  return what +
         " exists already: another simulator or mwconn-mm uses this instance suffix, or one was "
         "killed "
         "before it could remove its objects (--replace removes them)";
}

class PosixObjects : public MWconnObjects {
 public:
  explicit PosixObjects(const ObjectsRequest& request)
      : SemaphoreName_(request.semaphoreName.empty() ? ""
                                                     : SystemObjectName(request.semaphoreName)),
        MappingName_(request.mappingName.empty() ? "" : SystemObjectName(request.mappingName)),
        Size_(request.recordSize) {
    if (request.replace) {
      if (!SemaphoreName_.empty()) sem_unlink(SemaphoreName_.c_str());
      if (!MappingName_.empty()) shm_unlink(MappingName_.c_str());
    }
    // On failure the destructor does not run: the members are cleaned up by
    // hand below.
    try {
      if (!MappingName_.empty()) CreateRecord(request.readOnly);
      if (!SemaphoreName_.empty()) CreateSemaphore();
    } catch (...) {
      RemoveAll();
      throw;
    }
  }

  ~PosixObjects() override { RemoveAll(); }
  PosixObjects(const PosixObjects&) = delete;
  PosixObjects& operator=(const PosixObjects&) = delete;

  std::uint8_t* Record() override { return static_cast<std::uint8_t*>(Record_); }

 private:
  void CreateRecord(bool readOnly) {
    const int descriptor = shm_open(MappingName_.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (descriptor < 0) {
      if (errno == EEXIST) throw std::runtime_error(AlreadyThere(MappingName_));
      throw SystemError("cannot create " + MappingName_);
    }
    RecordCreated_ = true;
    // fchmod, not the mode of shm_open: the umask would take bits away.
    const mode_t mode = readOnly ? 0400 : 0600;
    const bool sized =
        fchmod(descriptor, mode) == 0 && ftruncate(descriptor, static_cast<off_t>(Size_)) == 0;
    void* address = sized ? mmap(nullptr, Size_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0)
                          : MAP_FAILED;
    const int mapError = errno;
    close(descriptor);
    if (address == MAP_FAILED) {
      errno = mapError;
      throw SystemError("cannot size or map " + MappingName_);
    }
    Record_ = address;
  }

  void CreateSemaphore() {
    // MWconn's readers open the semaphore for use, whatever the record grants.
    const mode_t oldMask = umask(0);
    sem_t* semaphore = sem_open(SemaphoreName_.c_str(), O_CREAT | O_EXCL, 0600, 0u);
    umask(oldMask);
    if (semaphore == SEM_FAILED) {
      if (errno == EEXIST) throw std::runtime_error(AlreadyThere(SemaphoreName_));
      throw SystemError("cannot create " + SemaphoreName_);
    }
    Semaphore_ = semaphore;
  }

  void RemoveAll() {
    if (Record_ != nullptr) munmap(Record_, Size_);
    if (RecordCreated_) shm_unlink(MappingName_.c_str());
    if (Semaphore_ != nullptr) {
      sem_close(Semaphore_);
      sem_unlink(SemaphoreName_.c_str());
    }
    Record_ = nullptr;
    RecordCreated_ = false;
    Semaphore_ = nullptr;
  }

  std::string SemaphoreName_;
  std::string MappingName_;
  std::size_t Size_;
  void* Record_ = nullptr;
  bool RecordCreated_ = false;
  sem_t* Semaphore_ = nullptr;
};

}  // namespace

std::unique_ptr<MWconnObjects> CreateMWconnObjects(const ObjectsRequest& request) {
  return std::make_unique<PosixObjects>(request);
}

std::string SystemObjectName(const std::string& name) {
  return "/" + name;
}

void RouteEndRequests(std::function<void()> onRequest) {
  // The signals are blocked here and in every thread started later, and taken
  // by one thread that waits for them: no work in a signal handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A reader that went away must not kill us before the objects are removed.
  signal(SIGPIPE, SIG_IGN);
  std::thread([signals, onRequest = std::move(onRequest)] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) == 0) onRequest();
    }
  }).detach();
}

}  // namespace mwconnstandin
