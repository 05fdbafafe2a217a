#include <sys/socket.h>

#include <cerrno>

#include "platform/NativeParts.h"
#include "platform/posix/LocalEndpoint.h"
#include "platform/posix/SharedMemory.h"

namespace ostrel::platform {
namespace {

using posix::ScopedFd;

// A mutex is a listening stream endpoint named exactly by the mutex's name.
// Holding the mutex means holding that socket, so the mutex goes away with
// its process however the process ends. Nobody waits on it: it only tells
// other processes that the name is held.
//
// The backlog is zero: a process that opens the mutex connects to test it,
// and a queue that fills up (the holder never accepts) still proves a live
// holder while keeping what such tests leave behind to one pending
// connection.
class EndpointObject final : public KernelObject {
 public:
  explicit EndpointObject(ScopedFd fd) : fd_(std::move(fd)) {}

 private:
  ScopedFd fd_;  // empty when the name is held by another handle
};

ScopedFd StreamSocket() {
  return ScopedFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

class PosixNamedObjects final : public NamedObjects {
 public:
  std::unique_ptr<KernelObject> CreateMutexObject(std::string_view name, bool) override {
    const auto address = posix::MakeAbstractAddress(name);
    if (!address) return nullptr;
    ScopedFd fd = StreamSocket();
    if (!fd.Valid()) return nullptr;
    const auto* raw = reinterpret_cast<const sockaddr*>(&address->Address);
    if (::bind(fd.Get(), raw, address->Length) == 0) {
      if (::listen(fd.Get(), 0) != 0) return nullptr;
      return std::make_unique<EndpointObject>(std::move(fd));
    }
    // Like a second handle to an existing mutex: the caller gets a handle,
    // and the name stays held for as long as its first holder lives.
    if (errno == EADDRINUSE) return std::make_unique<EndpointObject>(ScopedFd());
    return nullptr;
  }

  std::unique_ptr<KernelObject> OpenMutexObject(std::string_view name, std::uint32_t,
                                                bool) override {
    const auto address = posix::MakeAbstractAddress(name);
    if (!address) return nullptr;
    ScopedFd fd = StreamSocket();
    if (!fd.Valid()) return nullptr;
    const auto* raw = reinterpret_cast<const sockaddr*>(&address->Address);
    int result;
    do {
      result = ::connect(fd.Get(), raw, address->Length);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return std::make_unique<EndpointObject>(std::move(fd));
    // A full queue means a holder is listening (and never accepts).
    if (errno == EAGAIN) return std::make_unique<EndpointObject>(ScopedFd());
    return nullptr;  // ECONNREFUSED: nobody holds the name
  }

  std::unique_ptr<KernelObject> OpenSemaphoreObject(std::string_view name, std::uint32_t access,
                                                    bool inheritHandle) override {
    return OpenNamedSemaphore(name, access, inheritHandle);
  }

  std::unique_ptr<FileMapping> OpenFileMappingObject(std::string_view name, std::uint32_t access,
                                                     bool inheritHandle) override {
    return OpenNamedFileMapping(name, access, inheritHandle);
  }
};

}  // namespace

NamedObjects& NativeNamedObjects() {
  static PosixNamedObjects objects;
  return objects;
}

}  // namespace ostrel::platform
