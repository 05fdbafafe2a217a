#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Serial.h"
#include "platform/win32/SystemError.h"

namespace ostrel::platform {

// A COM port read with synchronous one-byte reads.
//
// A stop must not wait for a byte that may never come. Windows ends a pending
// read through CancelIoEx, but Wine cannot cancel a synchronous read, and its
// overlapped reads cost over a millisecond per byte. So the device never
// waits longer than ReadSlice in one read: it is given read timeouts that
// end a read after ReadSlice, and ReadByte reads again until the timeouts
// the owner set have run out or CancelRead was called. The owner sees and
// sets its own timeouts; they go back to the device when it is closed.
class CommDevice : public SerialDevice {
 public:
  static constexpr DWORD ReadSlice = 200;  // milliseconds

  // Null when the port cannot be opened; `why` then says why.
  static std::unique_ptr<CommDevice> Open(std::string name, bool readOnly, Failure& why);
  // Takes over handle; Open makes it.
  CommDevice(std::string name, bool readOnly, win32::ScopedHandle handle);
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
  bool ReadWholeConfig();
  bool ApplyTimeouts(HANDLE handle);

  const std::string Name_;
  const bool ReadOnly_;
  // Guards Handle_, WholeConfig_ and Timeouts_: the reading thread replaces
  // the handle in Reopen while the owner may purge.
  std::mutex Guard_;
  win32::ScopedHandle Handle_;  // empty while the device is closed
  // The COMMCONFIG as the device last reported or accepted it, driver data
  // included; CommConfig's fields are laid over it, the rest is kept.
  std::vector<unsigned char> WholeConfig_;
  CommTimeouts Timeouts_;  // as the owner sees them
  bool TimeoutsKnown_ = false;
  std::atomic<bool> Cancelled_{false};
};

}  // namespace ostrel::platform
