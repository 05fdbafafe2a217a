#pragma once

// MWconn's objects: its semaphore and its file mapping, opened by name. Each
// system implements these functions (platform/posix/SharedMemory.cpp,
// platform/win32/SharedMemory.cpp).

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/NamedObjects.h"

namespace ostrel::platform {

std::unique_ptr<KernelObject> OpenNamedSemaphore(std::string_view name, std::uint32_t access,
                                                 bool inheritHandle);
std::unique_ptr<FileMapping> OpenNamedFileMapping(std::string_view name, std::uint32_t access,
                                                  bool inheritHandle);

// The named-objects group of either system, whose semaphores and file
// mappings are MWconn's objects as the functions above open them; the
// mutexes are each system's own.
class SharedMemoryObjects : public NamedObjects {
 public:
  std::unique_ptr<KernelObject> OpenSemaphoreObject(std::string_view name, std::uint32_t access,
                                                    bool inheritHandle) final {
    return OpenNamedSemaphore(name, access, inheritHandle);
  }

  std::unique_ptr<FileMapping> OpenFileMappingObject(std::string_view name, std::uint32_t access,
                                                     bool inheritHandle) final {
    return OpenNamedFileMapping(name, access, inheritHandle);
  }
};

}  // namespace ostrel::platform
