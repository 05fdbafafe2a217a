#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Passes every call on to the system and notes what was asked and what came
// back.
class RecordingObjects : public platform::NamedObjects {
 public:
  struct Call {
    std::string what;  // "semaphore" or "mapping"
    std::string name;
    std::uint32_t access;
    bool inheritHandle;
    bool opened;
    // For a mapping that was opened: what its view was asked for, and
    // whether it came.
    std::uint32_t viewAccess = 0;
    std::size_t viewLength = 0;
    bool viewMapped = false;
  };

  std::vector<Call> Calls;

  std::unique_ptr<platform::KernelObject> CreateMutexObject(std::string_view, bool) override {
    return nullptr;
  }
  std::unique_ptr<platform::KernelObject> OpenMutexObject(std::string_view, std::uint32_t,
                                                          bool) override {
    return nullptr;
  }
  std::unique_ptr<platform::KernelObject> OpenSemaphoreObject(std::string_view name,
                                                              std::uint32_t access,
                                                              bool inheritHandle) override {
    auto semaphore = System_.OpenSemaphoreObject(name, access, inheritHandle);
    Calls.push_back({"semaphore", std::string(name), access, inheritHandle, semaphore != nullptr});
    return semaphore;
  }
  std::unique_ptr<platform::FileMapping> OpenFileMappingObject(std::string_view name,
                                                               std::uint32_t access,
                                                               bool inheritHandle) override {
    auto mapping = System_.OpenFileMappingObject(name, access, inheritHandle);
    Calls.push_back({"mapping", std::string(name), access, inheritHandle, mapping != nullptr});
    if (!mapping) return nullptr;
    return std::make_unique<RecordingMapping>(std::move(mapping), Calls.size() - 1, Calls);
  }

 private:
  class RecordingMapping : public platform::FileMapping {
   public:
    RecordingMapping(std::unique_ptr<platform::FileMapping> mapping, std::size_t call,
                     std::vector<Call>& calls)
        : Mapping_(std::move(mapping)), Call_(call), Calls_(calls) {}
    std::unique_ptr<platform::MappedView> MapView(std::uint32_t access,
                                                  std::size_t length) override {
      auto view = Mapping_->MapView(access, length);
      Calls_[Call_].viewAccess = access;
      Calls_[Call_].viewLength = length;
      Calls_[Call_].viewMapped = view != nullptr;
      return view;
    }

   private:
    std::unique_ptr<platform::FileMapping> Mapping_;
    std::size_t Call_;
    std::vector<Call>& Calls_;
  };

  SystemSharedMemory System_;
};

}  // namespace ostrel::test
