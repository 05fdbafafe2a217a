#include "FakeNamedObjects.h"

#include <stdexcept>

namespace ostrel::test {

namespace {

class RecordedObject : public platform::KernelObject {
 public:
  RecordedObject(EventLog* events, std::string name) : events_(events), name_(std::move(name)) {}
  ~RecordedObject() override {
    if (events_ != nullptr) events_->Add("closed " + name_);
  }

 private:
  EventLog* events_;
  std::string name_;
};

// Notes in its call what became of the view asked for.
class RecordingMapping : public platform::FileMapping {
 public:
  RecordingMapping(std::unique_ptr<platform::FileMapping> mapping, std::size_t call,
                   std::vector<FakeNamedObjects::Call>& calls)
      : mapping_(std::move(mapping)), call_(call), calls_(calls) {}
  std::unique_ptr<platform::MappedView> MapView(std::uint32_t access, std::size_t length) override {
    auto view = mapping_->MapView(access, length);
    calls_[call_].viewAccess = access;
    calls_[call_].viewLength = length;
    calls_[call_].viewMapped = view != nullptr;
    return view;
  }

 private:
  std::unique_ptr<platform::FileMapping> mapping_;
  std::size_t call_;
  std::vector<FakeNamedObjects::Call>& calls_;
};

class RecordMapping : public platform::FileMapping {
 public:
  explicit RecordMapping(std::function<std::unique_ptr<platform::MappedView>()> record)
      : record_(std::move(record)) {}
  std::unique_ptr<platform::MappedView> MapView(std::uint32_t, std::size_t) override {
    return record_();
  }

 private:
  std::function<std::unique_ptr<platform::MappedView>()> record_;
};

}  // namespace

std::unique_ptr<platform::KernelObject> FakeNamedObjects::CreateMutexObject(std::string_view name,
                                                                            bool) {
  if (RefuseMutex) return nullptr;
  if (events_ != nullptr) events_->Add("created " + std::string(name));
  return std::make_unique<RecordedObject>(events_, std::string(name));
}

std::unique_ptr<platform::KernelObject> FakeNamedObjects::OpenSemaphoreObject(std::string_view name,
                                                                              std::uint32_t access,
                                                                              bool inheritHandle) {
  if (FailOnSemaphore) throw std::runtime_error("semaphore lookup failed");
  if (system_ != nullptr) {
    auto semaphore = system_->OpenSemaphoreObject(name, access, inheritHandle);
    Calls.push_back({"semaphore", std::string(name), access, inheritHandle, semaphore != nullptr});
    return semaphore;
  }
  if (MWconnRecord) return std::make_unique<platform::KernelObject>();
  return nullptr;
}

std::unique_ptr<platform::FileMapping> FakeNamedObjects::OpenFileMappingObject(
    std::string_view name, std::uint32_t access, bool inheritHandle) {
  if (system_ != nullptr) {
    auto mapping = system_->OpenFileMappingObject(name, access, inheritHandle);
    Calls.push_back({"mapping", std::string(name), access, inheritHandle, mapping != nullptr});
    if (!mapping) return nullptr;
    return std::make_unique<RecordingMapping>(std::move(mapping), Calls.size() - 1, Calls);
  }
  if (MWconnRecord) return std::make_unique<RecordMapping>(MWconnRecord);
  return nullptr;
}

}  // namespace ostrel::test
