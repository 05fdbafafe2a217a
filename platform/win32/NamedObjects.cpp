#include <windows.h>

#include <string>

#include "platform/NativeParts.h"
#include "platform/SharedMemory.h"
#include "platform/win32/SystemError.h"

namespace ostrel::platform {
namespace {

class Win32NamedObjects final : public SharedMemoryObjects {
 public:
  std::unique_ptr<KernelObject> CreateMutexObject(std::string_view name,
                                                  bool initialOwner) override {
    // Also a handle to a mutex that existed already (ERROR_ALREADY_EXISTS).
    win32::ScopedHandle mutex(
        ::CreateMutexA(nullptr, initialOwner ? TRUE : FALSE, std::string(name).c_str()));
    if (!mutex.Valid()) return nullptr;
    return std::make_unique<win32::HandleObject>(std::move(mutex));
  }

  std::unique_ptr<KernelObject> OpenMutexObject(std::string_view name, std::uint32_t access,
                                                bool inheritHandle) override {
    win32::ScopedHandle mutex(
        ::OpenMutexA(access, inheritHandle ? TRUE : FALSE, std::string(name).c_str()));
    if (!mutex.Valid()) return nullptr;
    return std::make_unique<win32::HandleObject>(std::move(mutex));
  }
};

}  // namespace

NamedObjects& NativeNamedObjects() {
  static Win32NamedObjects objects;
  return objects;
}

}  // namespace ostrel::platform
