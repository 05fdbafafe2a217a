#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/Event.h"
#include "platform/Serial.h"
#include "serial/ByteReceiver.h"

namespace ostrel {

// The reader of one open port: reads the device one byte per call and hands
// each byte to the Receiver, on a thread of its own. Created suspended; Start
// runs it. The destructor ends the thread and waits for it, and so for a
// byte's delivery in progress.
class TCOMportThread {
 public:
  using TErrorEvent = TEvent<TCOMportThread&, std::string_view>;
  using TReopenEvent = TEvent<TCOMportThread&>;
  using TSettingsEvent = TEvent<TCOMportThread&>;

  // Between attempts to get a device back that has gone.
  static constexpr std::chrono::milliseconds ReopenPause{500};
  // Between two looks at the line's settings, the default.
  static constexpr std::chrono::milliseconds DefaultSettingsCheck{1000};

  TCOMportThread() = default;
  TCOMportThread(const TCOMportThread&) = delete;
  TCOMportThread& operator=(const TCOMportThread&) = delete;
  ~TCOMportThread();

  // Runs Execute on a new thread; throws std::system_error when the system
  // cannot make one.
  void Start();

  // Asks the thread to end and wakes it from a pending read or pause.
  // Returns at once; the destructor waits.
  void Terminate();
  bool Terminated() const { return Terminated_.load(); }

  // The device to read; set before Start.
  platform::SerialDevice* Handle = nullptr;
  // How often the line's settings are looked at and put back when another
  // program changed them, whether bytes come or not; set before Start.
  std::chrono::milliseconds SettingsCheck = DefaultSettingsCheck;
  // Gets every byte read; set before Start.
  TByteReceiver* Receiver = nullptr;
  // Raised on this thread, naming the error that ended it.
  TErrorEvent OnError;
  // Raised on this thread when a device that had gone is open again, before
  // its first byte is read.
  TReopenEvent OnReopen;
  // Raised on this thread when the line's settings had been changed by
  // another program and are back as the device was given them.
  TSettingsEvent OnSettingsRestored;

 private:
  void Run() noexcept;
  void Execute();
  void WaitForDevice();
  bool PauseUnlessTerminated(std::chrono::milliseconds pause);

  std::atomic<bool> Terminated_{false};
  std::mutex WakeGuard_;
  std::condition_variable Wake_;
  std::thread Thread_;
};

}  // namespace ostrel
