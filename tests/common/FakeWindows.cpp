#include "FakeWindows.h"

namespace ostrel::test {

class FakeWindows::Window : public platform::ControlWindow {
 public:
  explicit Window(FakeWindows& owner) : owner_(owner) {}
  ~Window() override {
    {
      std::lock_guard lock(owner_.mutex_);
      owner_.procedure_ = nullptr;
    }
    owner_.Add("window destroyed");
  }
  platform::WindowRef Ref() const override { return 1; }
  bool SetTitle(std::string_view title) override {
    std::lock_guard lock(owner_.mutex_);
    owner_.title_ = title;
    return true;
  }
  std::intptr_t DefaultProcedure(const platform::WindowMessage&) override { return kDefaultResult; }

 private:
  FakeWindows& owner_;
};

std::unique_ptr<platform::ControlWindow> FakeWindows::CreateControlWindow(
    platform::WindowProcedure procedure) {
  if (RefuseWindow) return nullptr;
  {
    std::lock_guard lock(mutex_);
    procedure_ = std::move(procedure);
  }
  Add("window created");
  return std::make_unique<Window>(*this);
}

bool FakeWindows::PostWindowMessage(platform::WindowRef, const platform::WindowMessage& message) {
  std::lock_guard lock(mutex_);
  queue_.push_back(message);
  posted_.notify_all();
  return true;
}

bool FakeWindows::DispatchOneMessage() {
  platform::WindowMessage message;
  platform::WindowProcedure procedure;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty() || !procedure_) return false;
    message = queue_.front();
    queue_.pop_front();
    procedure = procedure_;
  }
  const std::intptr_t result = procedure(message);
  std::lock_guard lock(mutex_);
  results_.push_back(result);
  return true;
}

void FakeWindows::WaitForMessage(std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock lock(mutex_);
  if (limit) {
    posted_.wait_for(lock, *limit, [&] { return !queue_.empty(); });
  } else {
    posted_.wait(lock, [&] { return !queue_.empty(); });
  }
}

std::string FakeWindows::Title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

std::vector<std::intptr_t> FakeWindows::Results() const {
  std::lock_guard lock(mutex_);
  return results_;
}

}  // namespace ostrel::test
