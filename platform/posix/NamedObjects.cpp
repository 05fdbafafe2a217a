#include <optional>

#include "platform/NativeParts.h"
#include "platform/SharedMemory.h"
#include "platform/posix/LocalEndpoint.h"

namespace ostrel::platform {
namespace {

// A mutex is a lock on a file in the user's folder of named objects (see
// posix::NamedLock): it goes away with its process however the process ends,
// and only the user's own processes can take or test its name. Nobody waits
// on it: it only tells other processes that the name is held.
class LockObject final : public KernelObject {
 public:
  explicit LockObject(std::optional<posix::NamedLock> lock) : lock_(std::move(lock)) {}

 private:
  std::optional<posix::NamedLock> lock_;  // none when another handle holds the name
};

class PosixNamedObjects final : public SharedMemoryObjects {
 public:
  std::unique_ptr<KernelObject> CreateMutexObject(std::string_view name, bool) override {
    posix::NamedLock::Outcome outcome;
    auto lock = posix::NamedLock::Take(name, outcome);
    if (lock) return std::make_unique<LockObject>(std::move(lock));
    // Like a second handle to an existing mutex: the caller gets a handle,
    // and the name stays held for as long as its first holder lives.
    if (outcome == posix::NamedLock::Outcome::HeldElsewhere) {
      return std::make_unique<LockObject>(std::nullopt);
    }
    return nullptr;
  }

  std::unique_ptr<KernelObject> OpenMutexObject(std::string_view name, std::uint32_t,
                                                bool) override {
    if (!posix::NamedLock::IsHeld(name)) return nullptr;
    return std::make_unique<LockObject>(std::nullopt);
  }
};

}  // namespace

NamedObjects& NativeNamedObjects() {
  static PosixNamedObjects objects;
  return objects;
}

}  // namespace ostrel::platform
