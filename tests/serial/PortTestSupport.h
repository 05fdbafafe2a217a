#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Process.h"
#include "platform/Serial.h"
#include "serial/COMportU.h"

namespace ostrel::test {

// Names a parameterised test after its case's name field.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// Polls until done() holds; false when the generous deadline passed first.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What the port did with the real device beneath it.
struct DeviceLog {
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

class RecordingDevice : public platform::SerialDevice {
 public:
  RecordingDevice(std::unique_ptr<platform::SerialDevice> inner, DeviceLog& log)
      : inner_(std::move(inner)), log_(log) {}

  bool Purge(std::uint32_t flags) override { return inner_->Purge(flags); }
  bool GetConfig(platform::CommConfig& config) override { return inner_->GetConfig(config); }
  bool SetConfig(const platform::CommConfig& config) override {
    {
      std::lock_guard lock(log_.guard);
      log_.configsSet.push_back(config);
    }
    return inner_->SetConfig(config);
  }
  bool GetTimeouts(platform::CommTimeouts& timeouts) override {
    return inner_->GetTimeouts(timeouts);
  }
  bool SetTimeouts(const platform::CommTimeouts& timeouts) override {
    return inner_->SetTimeouts(timeouts);
  }
  platform::ReadOutcome ReadByte(std::uint8_t& byte) override {
    ++log_.readsBegun;
    const platform::ReadOutcome outcome = inner_->ReadByte(byte);
    if (outcome == platform::ReadOutcome::Byte) ++log_.bytes;
    if (outcome == platform::ReadOutcome::Failed) ++log_.failures;
    ++log_.reads;
    return outcome;
  }
  void CancelRead() override { inner_->CancelRead(); }
  bool Close() override { return inner_->Close(); }
  bool Reopen() override {
    ++log_.reopenTries;
    const bool back = inner_->Reopen();
    if (back) ++log_.reopens;
    return back;
  }
  void ShowConfigDialog(std::string_view portName, platform::CommConfig& config) override {
    inner_->ShowConfigDialog(portName, config);
  }

 private:
  std::unique_ptr<platform::SerialDevice> inner_;
  DeviceLog& log_;
};

// The system's serial devices, with a log of what the port asked of them.
class RecordingDevices : public platform::SerialDevices {
 public:
  explicit RecordingDevices(platform::SerialDevices& inner) : inner_(inner) {}

  std::unique_ptr<platform::SerialDevice> Open(std::string_view deviceName,
                                               bool readOnly) override {
    {
      std::lock_guard lock(log.guard);
      log.opens.emplace_back(std::string(deviceName), readOnly);
    }
    auto device = inner_.Open(deviceName, readOnly);
    if (!device) return nullptr;
    return std::make_unique<RecordingDevice>(std::move(device), log);
  }

  DeviceLog log;

 private:
  platform::SerialDevices& inner_;
};

// The receiver of OnData: every line with the thread it came on.
class LineCollector {
 public:
  void Receive(TCOMport&, std::string_view line) {
    std::lock_guard lock(guard_);
    lines_.emplace_back(line);
    threads_.push_back(std::this_thread::get_id());
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(guard_);
    return lines_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(guard_);
    return threads_;
  }
  std::size_t Count() {
    std::lock_guard lock(guard_);
    return lines_.size();
  }
  bool WaitForCount(std::size_t count) {
    return WaitFor([&] { return Count() >= count; });
  }

 private:
  std::mutex guard_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

// Standard error as the port sees it.
class ErrorLines : public platform::Process {
 public:
  const std::vector<std::string>& Arguments() const override { return arguments_; }
  std::string InvokedName() const override { return {}; }
  void WriteLine(std::string_view) override {}
  void WriteErrorLine(std::string_view line) noexcept override {
    std::lock_guard lock(guard_);
    lines_.emplace_back(line);
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(guard_);
    return lines_;
  }

 private:
  std::vector<std::string> arguments_{""};
  std::mutex guard_;
  std::vector<std::string> lines_;
};

}  // namespace ostrel::test
