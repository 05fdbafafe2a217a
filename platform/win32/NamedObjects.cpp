#include <windows.h>

#include <string>

#include "platform/NativeParts.h"
#include "platform/win32/SharedMemory.h"
#include "platform/win32/SystemError.h"

namespace ostrel::platform {
namespace {

class HandleObject final : public KernelObject {
 public:
  explicit HandleObject(HANDLE handle) : handle_(handle) {}

 private:
  win32::ScopedHandle handle_;
};

class Win32NamedObjects final : public NamedObjects {
 public:
  std::unique_ptr<KernelObject> CreateMutexObject(std::string_view name,
                                                  bool initialOwner) override {
    // Also a handle to a mutex that existed already (ERROR_ALREADY_EXISTS).
    HANDLE mutex = ::CreateMutexA(nullptr, initialOwner ? TRUE : FALSE, std::string(name).c_str());
    if (mutex == nullptr) return nullptr;
    return std::make_unique<HandleObject>(mutex);
  }

  std::unique_ptr<KernelObject> OpenMutexObject(std::string_view name, std::uint32_t access,
                                                bool inheritHandle) override {
    HANDLE mutex = ::OpenMutexA(access, inheritHandle ? TRUE : FALSE, std::string(name).c_str());
    if (mutex == nullptr) return nullptr;
    return std::make_unique<HandleObject>(mutex);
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
  static Win32NamedObjects objects;
  return objects;
}

}  // namespace ostrel::platform
