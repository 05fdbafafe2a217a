#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "mwconn/MWpasU.h"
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

// A view of MWconn's record as its owner (Ostrel) holds it: fill it with
// OpenMWconnView; closed when it goes.
struct HeldView {
  std::unique_ptr<platform::FileMapping> mapping;
  std::unique_ptr<platform::MappedView> view;
  HeldView() = default;
  HeldView(const HeldView&) = delete;
  HeldView& operator=(const HeldView&) = delete;
  ~HeldView() { CloseMWconnView(mapping, view); }
  // The fields as they are now.
  TMWconnRecord Record() const {
    TMWconnRecord record;
    EXPECT_TRUE(record.Read(*view));
    return record;
  }
};

}  // namespace ostrel::test
