#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace ostrel::test {

// A control window that records the messages with numbers in our private
// range; every other message gets the default answer.
class RecordingWindow {
 public:
  static constexpr std::uint32_t kFirstNumber = 0x3000;
  static constexpr std::uint32_t kLastNumber = 0x3FFF;

  explicit RecordingWindow(platform::WindowSystem& windows) {
    window_ = windows.CreateControlWindow([this](const platform::WindowMessage& message) {
      if (message.Number >= kFirstNumber && message.Number <= kLastNumber) {
        Received.push_back(message);
        return std::intptr_t{0};
      }
      return window_->DefaultProcedure(message);
    });
  }

  platform::ControlWindow& Window() { return *window_; }
  bool Exists() const { return window_ != nullptr; }
  void Destroy() { window_.reset(); }

  std::vector<platform::WindowMessage> Received;

 private:
  std::unique_ptr<platform::ControlWindow> window_;
};

// Dispatches everything that waits in this thread's queue.
inline void DispatchAll(platform::WindowSystem& windows) {
  while (windows.DispatchOneMessage()) {
  }
}

// Dispatches until `done` holds, waiting for messages meanwhile; false when a
// generous deadline passes first.
template <class Done>
bool DispatchUntil(platform::WindowSystem& windows, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (windows.DispatchOneMessage()) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    windows.WaitForMessage(left);
  }
  return true;
}

// The walk over the top-level windows; the first window whose title is
// exactly `title`.
inline std::optional<platform::WindowRef> FindWindowTitled(platform::WindowSystem& windows,
                                                           const std::string& title) {
  for (auto window = windows.TopWindow(); window; window = windows.NextWindow(*window)) {
    const int length = windows.WindowTextLength(*window);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = windows.WindowText(*window, text.data(), length + 1);
    if (copied == length && text.substr(0, static_cast<std::size_t>(copied)) == title) {
      return window;
    }
  }
  return std::nullopt;
}

}  // namespace ostrel::test
