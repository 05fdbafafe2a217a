#include "serial/COMportThread.h"

#include <algorithm>
#include <exception>
#include <string>

namespace ostrel {

TCOMportThread::~TCOMportThread() {
  Terminate();
  if (Thread_.joinable()) Thread_.join();
}

void TCOMportThread::Start() {
  Thread_ = std::thread(&TCOMportThread::Run, this);
}

void TCOMportThread::Terminate() {
  {
    // Taken so that a thread about to pause cannot miss the wake-up.
    std::lock_guard guard(WakeGuard_);
    Terminated_.store(true);
  }
  Wake_.notify_all();
  if (Handle != nullptr) Handle->CancelRead();
}

// Nothing may leave a thread: an error ends it here, and its text goes to the
// port, which reports it.
void TCOMportThread::Run() noexcept {
  try {
    Execute();
  } catch (const std::exception& error) {
    try {
      OnError.Raise(*this, error.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      OnError.Raise(*this, "unknown error");
    } catch (...) {
    }
  }
}

// The settings are looked at on a clock and not only after a silence: a
// receiver talks every second, and with CR dropped (IGNCR) its bytes keep
// coming while no line ever ends. One look costs one system call.
//
// A read and the delivery of its byte need no lock: nothing but this thread
// ever took the one they had, and the port's Close waits for a delivery in
// progress by ending the thread and joining it (StopReader).
//
// The clock itself is read after a read that brought no byte and otherwise
// once every ClockEvery bytes, not after every byte: a byte costs little more
// than its read, and a look at the clock per byte was a good part of the
// rest. A look due while bytes keep coming is late by at most that many
// bytes' time (67 ms at 4800 baud), and a read that has to wait is given the
// time left as of that last reading, so it may wait as long too.
void TCOMportThread::Execute() {
  if (Handle == nullptr) {
    // Nothing to read: wait for the end instead of spinning.
    while (!PauseUnlessTerminated(std::chrono::hours(1))) {
    }
    return;
  }
  using Clock = std::chrono::steady_clock;
  constexpr unsigned ClockEvery = 32;
  Clock::time_point now = Clock::now();
  Clock::time_point nextCheck = now + SettingsCheck;
  // The time left until the next look, as of the last reading of the clock.
  std::chrono::milliseconds left = SettingsCheck;
  unsigned bytesSinceClock = 0;
  while (!Terminated()) {
    std::uint8_t byte = 0;
    const platform::ReadOutcome outcome = Handle->ReadByteWithin(byte, left);
    if (outcome == platform::ReadOutcome::Byte) {
      if (Receiver != nullptr) Receiver->ReceiveByte(byte);
      if (++bytesSinceClock < ClockEvery) continue;
    }
    bytesSinceClock = 0;
    // A device that is back gets its settings in Reopen, but a program that
    // sets devices up as they appear (a modem prober, for a USB receiver
    // plugged in again) may be at it too: it is looked at at once.
    if (outcome == platform::ReadOutcome::Failed) {
      WaitForDevice();
      nextCheck = now;
    }
    now = Clock::now();
    if (now >= nextCheck) {
      if (Handle->RestoreLineSettings()) OnSettingsRestored.Raise(*this);
      nextCheck = now + SettingsCheck;
    }
    left = std::max(std::chrono::ceil<std::chrono::milliseconds>(nextCheck - now),
                    std::chrono::milliseconds(0));
  }
}

// A failed read fails again at once until the device is back, so trying
// without a pause would keep a core busy. The device is opened afresh because
// a receiver that was unplugged comes back as a new device under its old name.
void TCOMportThread::WaitForDevice() {
  while (!PauseUnlessTerminated(ReopenPause)) {
    if (Handle->Reopen()) {
      OnReopen.Raise(*this);
      return;
    }
  }
}

// True when the thread was told to end, at once or during the pause.
bool TCOMportThread::PauseUnlessTerminated(std::chrono::milliseconds pause) {
  std::unique_lock guard(WakeGuard_);
  return Wake_.wait_for(guard, pause, [this] { return Terminated_.load(); });
}

}  // namespace ostrel
