#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/NamedObjects.h"
#include "tests/common/EventLog.h"

namespace ostrel::test {

// Named objects for a handler in the test process. The instance mutex is
// made and closed in the event log ("created <name>", "closed <name>") and
// can be refused. MWconn's semaphore and record come from one of three
// places: nowhere (MWconn does not run), the system (every call passes on
// and is noted in Calls), or MWconnRecord (MWconn runs with that record).
class FakeNamedObjects : public platform::NamedObjects {
 public:
  explicit FakeNamedObjects(EventLog* events = nullptr) : events_(events) {}
  // Passes MWconn's objects on to `system`.
  explicit FakeNamedObjects(platform::NamedObjects& system) : system_(&system) {}

  // What was asked of the system and what came back.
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

  bool RefuseMutex = false;
  bool FailOnSemaphore = false;
  // Makes each view of MWconn's record; when set, MWconn runs.
  std::function<std::unique_ptr<platform::MappedView>()> MWconnRecord;

  std::unique_ptr<platform::KernelObject> CreateMutexObject(std::string_view name,
                                                            bool initialOwner) override;
  std::unique_ptr<platform::KernelObject> OpenMutexObject(std::string_view, std::uint32_t,
                                                          bool) override {
    return nullptr;
  }
  std::unique_ptr<platform::KernelObject> OpenSemaphoreObject(std::string_view name,
                                                              std::uint32_t access,
                                                              bool inheritHandle) override;
  std::unique_ptr<platform::FileMapping> OpenFileMappingObject(std::string_view name,
                                                               std::uint32_t access,
                                                               bool inheritHandle) override;

 private:
  EventLog* events_ = nullptr;
  platform::NamedObjects* system_ = nullptr;
};

}  // namespace ostrel::test
