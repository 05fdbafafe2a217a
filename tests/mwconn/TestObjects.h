#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/NamedObjects.h"
#include "platform/SharedMemory.h"

namespace ostrel::test {

// The system's semaphores and file mappings, as the named-objects group opens
// them; mutexes are not needed here.
class SystemSharedMemory : public platform::SharedMemoryObjects {
 public:
  std::unique_ptr<platform::KernelObject> CreateMutexObject(std::string_view, bool) override {
    return nullptr;
  }
  std::unique_ptr<platform::KernelObject> OpenMutexObject(std::string_view, std::uint32_t,
                                                          bool) override {
    return nullptr;
  }
};

}  // namespace ostrel::test
