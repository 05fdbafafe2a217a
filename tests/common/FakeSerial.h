#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Serial.h"
#include "tests/common/EventLog.h"

namespace ostrel::test {

// The far end of a fake serial line and the script of its device: bytes the
// test sends wait here until the port reads them; every step the port takes
// is noted in Calls ("Open \\.\COM3 readwrite", "Purge 15", ...); a step can
// be made to fail. One device at a time can be open, as with a COM port; its
// closing reaches the event log as "port closed" when one is given.
class FakeSerialLine {
 public:
  enum class Step { None, Open, Purge, GetConfig, GetTimeouts };

  explicit FakeSerialLine(EventLog* events = nullptr) : events_(events) {}

  // The script, set before the port opens.
  Step Failing = Step::None;
  // Why an open fails when Failing is Open.
  platform::Failure OpenFailure{
      platform::FailureKind::NotFound, "No such file or directory", "/dev/fake", {}};
  bool CloseSucceeds = true;
  // What a newly opened device reports before the port sets anything.
  platform::CommConfig Config{.BaudRate = 4800};
  platform::CommTimeouts Timeouts{};
  // How long a read waits for a byte before it returns without one, as a
  // port's read timeout does now and then; without a limit it waits for a
  // byte or its cancel.
  std::optional<std::chrono::milliseconds> ReadTimeout = std::chrono::milliseconds(50);

  void Send(std::string_view bytes);
  bool AllRead() const;
  int OpenCount() const;
  bool IsOpen() const;
  std::vector<std::string> Calls() const;
  // Notes a step among the device's, such as what the port's owner did.
  void Log(std::string call);

 private:
  friend class FakeSerialDevice;
  friend class FakeSerialDevices;

  EventLog* events_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::uint8_t> pending_;
  std::vector<std::string> calls_;
  bool cancelled_ = false;
  bool open_ = false;
  int opens_ = 0;
};

class FakeSerialDevice : public platform::SerialDevice {
 public:
  explicit FakeSerialDevice(FakeSerialLine& line);
  ~FakeSerialDevice() override;

  bool Purge(std::uint32_t flags) override;
  bool GetConfig(platform::CommConfig& config) override;
  bool SetConfig(const platform::CommConfig& config) override;
  bool GetTimeouts(platform::CommTimeouts& timeouts) override;
  bool SetTimeouts(const platform::CommTimeouts& timeouts) override;
  platform::ReadOutcome ReadByte(std::uint8_t& byte) override;
  void CancelRead() override;
  bool Close() override;
  void ShowConfigDialog(std::string_view portName, platform::CommConfig& config) override;

 private:
  bool MarkClosed();

  FakeSerialLine& line_;
  platform::CommConfig config_;
  bool open_ = true;
  bool readLogged_ = false;
};

// Opens devices on one fake line.
class FakeSerialDevices : public platform::SerialDevices {
 public:
  explicit FakeSerialDevices(FakeSerialLine& line) : line_(line) {}
  std::unique_ptr<platform::SerialDevice> Open(std::string_view deviceName, bool readOnly,
                                               platform::Failure& why) override;

 private:
  FakeSerialLine& line_;
};

// What the port did with the system's devices beneath it.
struct SerialDeviceLog {
  std::atomic<int> readsBegun{0};
  std::atomic<int> reads{0};     // ReadByte calls that returned
  std::atomic<int> bytes{0};     // bytes they returned
  std::atomic<int> failures{0};  // reads that failed
  std::atomic<int> reopenTries{0};
  std::atomic<int> reopens{0};  // successful Reopen calls
  std::mutex guard;
  std::vector<std::pair<std::string, bool>> opens;  // device name, read-only
  std::vector<platform::CommConfig> configsSet;

  std::vector<std::pair<std::string, bool>> Opens() {
    std::lock_guard lock(guard);
    return opens;
  }
};

// The system's serial devices, with a log of what the port asked of them.
// Kept apart from the fake line: these pass every call on to a real device
// (a pseudo-terminal, a COM port under Wine) and only count, where the fake
// line stands in for the device.
class RecordingSerialDevices : public platform::SerialDevices {
 public:
  explicit RecordingSerialDevices(platform::SerialDevices& inner) : inner_(inner) {}

  std::unique_ptr<platform::SerialDevice> Open(std::string_view deviceName, bool readOnly,
                                               platform::Failure& why) override;

  SerialDeviceLog log;

 private:
  platform::SerialDevices& inner_;
};

}  // namespace ostrel::test
