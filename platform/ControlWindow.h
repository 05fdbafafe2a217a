#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace ostrel::platform {

// An opaque reference to a top-level window of any process.
using WindowRef = std::uintptr_t;

struct WindowMessage {
  std::uint32_t Number = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
};

// Receives every message that reaches a control window; returns its result.
using WindowProcedure = std::function<std::intptr_t(const WindowMessage&)>;

// A hidden top-level window owned by the calling thread; destroying it
// destroys the window.
class ControlWindow {
 public:
  virtual ~ControlWindow() = default;
  virtual WindowRef Ref() const = 0;
  virtual bool SetTitle(std::string_view title) = 0;
  virtual std::intptr_t DefaultProcedure(const WindowMessage& message) = 0;
};

// Top-level windows, and the message queue of the calling thread.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // A never shown top-level window whose messages reach `procedure`; null on failure.
  virtual std::unique_ptr<ControlWindow> CreateControlWindow(WindowProcedure procedure) = 0;

  // The walk over the top-level windows, from the top of the Z order.
  virtual std::optional<WindowRef> TopWindow() = 0;
  virtual std::optional<WindowRef> NextWindow(WindowRef window) = 0;
  virtual int WindowTextLength(WindowRef window) = 0;
  // Copies at most size-1 characters and a NUL; returns the count copied.
  virtual int WindowText(WindowRef window, char* buffer, int size) = 0;

  virtual bool PostWindowMessage(WindowRef window, const WindowMessage& message) = 0;

  // Takes one waiting message of this thread's queue, if any, and dispatches
  // it to its window; returns whether one was taken.
  virtual bool DispatchOneMessage() = 0;

  // Blocks until a message may be waiting in this thread's queue, or until
  // `limit` has passed, without using the processor meanwhile.
  virtual void WaitForMessage(std::optional<std::chrono::milliseconds> limit) = 0;
};

}  // namespace ostrel::platform
