#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Serial.h"

namespace ostrel::platform {

// A COM port opened for overlapped I/O, so that a pending read can wait for
// its byte and for a cancel request at the same time.
class CommDevice : public SerialDevice {
 public:
  static std::unique_ptr<CommDevice> Open(std::string name, bool readOnly);
  // Takes over handle and the two events; Open makes them.
  CommDevice(std::string name, bool readOnly, HANDLE handle, HANDLE readDone, HANDLE cancel);
  ~CommDevice() override;

  bool Purge(std::uint32_t flags) override;
  bool GetConfig(CommConfig& config) override;
  bool SetConfig(const CommConfig& config) override;
  bool GetTimeouts(CommTimeouts& timeouts) override;
  bool SetTimeouts(const CommTimeouts& timeouts) override;
  ReadOutcome ReadByte(std::uint8_t& byte) override;
  void CancelRead() override;
  bool Close() override;
  bool Reopen() override;
  void ShowConfigDialog(std::string_view portName, CommConfig& config) override;

 private:
  HANDLE CurrentHandle();
  bool ReadWholeConfig();

  const std::string Name_;
  const bool ReadOnly_;
  // Guards Handle_, WholeConfig_ and Timeouts_: the reading thread replaces
  // the handle in Reopen while the owner may purge.
  std::mutex Guard_;
  HANDLE Handle_;
  // The COMMCONFIG as the device last reported or accepted it, driver data
  // included; CommConfig's fields are laid over it, the rest is kept.
  std::vector<unsigned char> WholeConfig_;
  COMMTIMEOUTS Timeouts_{};
  const HANDLE ReadDone_;  // manual-reset, for the overlapped read
  const HANDLE Cancel_;    // auto-reset, set by CancelRead
};

}  // namespace ostrel::platform
