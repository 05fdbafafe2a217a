#include "FakeSerial.h"

namespace ostrel::test {

void FakeSerialLine::Send(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  arrived_.notify_all();
}

bool FakeSerialLine::AllRead() const {
  std::lock_guard lock(mutex_);
  return pending_.empty();
}

int FakeSerialLine::OpenCount() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

bool FakeSerialLine::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::vector<std::string> FakeSerialLine::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeSerialLine::Log(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

FakeSerialDevice::FakeSerialDevice(FakeSerialLine& line) : line_(line), config_(line.Config) {}

// A device dropped without Close still lets go of the line, as a handle does.
FakeSerialDevice::~FakeSerialDevice() {
  if (MarkClosed() && line_.events_ != nullptr) line_.events_->Add("port closed");
}

bool FakeSerialDevice::Purge(std::uint32_t flags) {
  line_.Log("Purge " + std::to_string(flags));
  return line_.Failing != FakeSerialLine::Step::Purge;
}

bool FakeSerialDevice::GetConfig(platform::CommConfig& config) {
  line_.Log("GetConfig");
  config = config_;
  return line_.Failing != FakeSerialLine::Step::GetConfig;
}

bool FakeSerialDevice::SetConfig(const platform::CommConfig& c) {
  line_.Log("SetConfig " + std::to_string(c.BaudRate) + " " + std::to_string(c.ByteSize) + " " +
            std::to_string(c.Parity) + " " + std::to_string(c.StopBits));
  config_ = c;
  return true;
}

bool FakeSerialDevice::GetTimeouts(platform::CommTimeouts& timeouts) {
  line_.Log("GetTimeouts");
  timeouts = line_.Timeouts;
  return line_.Failing != FakeSerialLine::Step::GetTimeouts;
}

bool FakeSerialDevice::SetTimeouts(const platform::CommTimeouts& t) {
  line_.Log("SetTimeouts " + std::to_string(t.ReadIntervalTimeout) + " " +
            std::to_string(t.ReadTotalTimeoutMultiplier) + " " +
            std::to_string(t.ReadTotalTimeoutConstant) + " " +
            std::to_string(t.WriteTotalTimeoutMultiplier) + " " +
            std::to_string(t.WriteTotalTimeoutConstant));
  return true;
}

platform::ReadOutcome FakeSerialDevice::ReadByte(std::uint8_t& byte) {
  std::unique_lock lock(line_.mutex_);
  // Only the first read is a step worth noting; the reader repeats it.
  if (!readLogged_) line_.calls_.emplace_back("ReadByte");
  readLogged_ = true;
  const auto ready = [&] { return !line_.pending_.empty() || line_.cancelled_; };
  if (line_.ReadTimeout) {
    line_.arrived_.wait_for(lock, *line_.ReadTimeout, ready);
  } else {
    line_.arrived_.wait(lock, ready);
  }
  if (line_.cancelled_) {
    line_.cancelled_ = false;
    return platform::ReadOutcome::NoByte;
  }
  if (line_.pending_.empty()) return platform::ReadOutcome::NoByte;
  byte = line_.pending_.front();
  line_.pending_.pop_front();
  return platform::ReadOutcome::Byte;
}

void FakeSerialDevice::CancelRead() {
  std::lock_guard lock(line_.mutex_);
  line_.cancelled_ = true;
  line_.arrived_.notify_all();
}

bool FakeSerialDevice::Close() {
  line_.Log("Close");
  if (MarkClosed() && line_.events_ != nullptr) line_.events_->Add("port closed");
  return line_.CloseSucceeds;
}

void FakeSerialDevice::ShowConfigDialog(std::string_view portName, platform::CommConfig&) {
  line_.Log("Dialog " + std::string(portName));
}

// True when this call ended the device's hold on the line.
bool FakeSerialDevice::MarkClosed() {
  std::lock_guard lock(line_.mutex_);
  if (!open_) return false;
  open_ = false;
  line_.open_ = false;
  return true;
}

std::unique_ptr<platform::SerialDevice> FakeSerialDevices::Open(std::string_view deviceName,
                                                                bool readOnly,
                                                                platform::Failure& why) {
  line_.Log("Open " + std::string(deviceName) + (readOnly ? " read" : " readwrite"));
  if (line_.Failing == FakeSerialLine::Step::Open) {
    why = line_.OpenFailure;
    return nullptr;
  }
  std::lock_guard lock(line_.mutex_);
  if (line_.open_) {  // exclusive, as a COM port is
    why = {platform::FailureKind::Busy, "Device or resource busy", std::string(deviceName), {}};
    return nullptr;
  }
  line_.open_ = true;
  ++line_.opens_;
  return std::make_unique<FakeSerialDevice>(line_);
}

namespace {

class RecordingDevice : public platform::SerialDevice {
 public:
  RecordingDevice(std::unique_ptr<platform::SerialDevice> inner, SerialDeviceLog& log)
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
    return Count(inner_->ReadByte(byte));
  }
  platform::ReadOutcome ReadByteWithin(std::uint8_t& byte,
                                       std::chrono::milliseconds atMost) override {
    ++log_.readsBegun;
    return Count(inner_->ReadByteWithin(byte, atMost));
  }
  void CancelRead() override { inner_->CancelRead(); }
  bool RestoreLineSettings() override { return inner_->RestoreLineSettings(); }
  std::string SystemName() override { return inner_->SystemName(); }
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
  platform::ReadOutcome Count(platform::ReadOutcome outcome) {
    if (outcome == platform::ReadOutcome::Byte) ++log_.bytes;
    if (outcome == platform::ReadOutcome::Failed) ++log_.failures;
    ++log_.reads;
    return outcome;
  }

  std::unique_ptr<platform::SerialDevice> inner_;
  SerialDeviceLog& log_;
};

}  // namespace

std::unique_ptr<platform::SerialDevice> RecordingSerialDevices::Open(std::string_view deviceName,
                                                                     bool readOnly,
                                                                     platform::Failure& why) {
  {
    std::lock_guard lock(log.guard);
    log.opens.emplace_back(std::string(deviceName), readOnly);
  }
  auto device = inner_.Open(deviceName, readOnly, why);
  if (!device) return nullptr;
  return std::make_unique<RecordingDevice>(std::move(device), log);
}

}  // namespace ostrel::test
