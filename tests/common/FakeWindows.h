#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ControlWindow.h"
#include "tests/common/EventLog.h"

namespace ostrel::test {

// One thread's message queue, with the control window made on it; its
// making and destroying reach the event log when one is given. There are no
// other windows to find. WindowTestSupport.h has helpers for the real
// window system instead.
class FakeWindows : public platform::WindowSystem {
 public:
  static constexpr std::intptr_t kDefaultResult = 77;

  explicit FakeWindows(EventLog* events = nullptr) : events_(events) {}

  bool RefuseWindow = false;

  std::unique_ptr<platform::ControlWindow> CreateControlWindow(
      platform::WindowProcedure procedure) override;
  std::optional<platform::WindowRef> TopWindow() override { return std::nullopt; }
  std::optional<platform::WindowRef> NextWindow(platform::WindowRef) override {
    return std::nullopt;
  }
  int WindowTextLength(platform::WindowRef) override { return 0; }
  int WindowText(platform::WindowRef, char*, int) override { return 0; }

  bool PostWindowMessage(platform::WindowRef, const platform::WindowMessage& message) override;
  bool DispatchOneMessage() override;
  void WaitForMessage(std::optional<std::chrono::milliseconds> limit) override;

  std::string Title() const;
  // What the window procedure answered, message by message.
  std::vector<std::intptr_t> Results() const;

 private:
  class Window;

  void Add(std::string event) {
    if (events_ != nullptr) events_->Add(std::move(event));
  }

  EventLog* events_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<platform::WindowMessage> queue_;
  platform::WindowProcedure procedure_;
  std::string title_;
  std::vector<std::intptr_t> results_;
};

}  // namespace ostrel::test
