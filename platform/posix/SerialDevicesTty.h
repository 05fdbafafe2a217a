#pragma once

#include <termios.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/Serial.h"
#include "platform/posix/SerialDevicesExclusive.h"
#include "platform/posix/SystemError.h"

namespace ostrel::platform {

// The device file of COM portNumber: the entry "COM<n>" in the folder that
// OSTREL_PORT_DIR names; without that variable /dev/COM<n>, or /dev/ttyS<n-1>
// when /dev has no such entry.
std::string PortDevicePath(unsigned portNumber);

// A tty opened exclusively and put in raw mode. Reads wait in poll() on the
// tty and on a wake-up pipe, so that CancelRead ends them at once.
class TtyDevice : public SerialDevice {
 public:
  static std::unique_ptr<TtyDevice> Open(unsigned portNumber, bool readOnly);
  // Takes over tty, open and in raw mode, and the wake-up pipe; Open makes them.
  TtyDevice(unsigned portNumber, bool readOnly, ExclusiveTty tty, const termios& state,
            posix::ScopedFd wakeRead, posix::ScopedFd wakeWrite);

  bool Purge(std::uint32_t flags) override;
  bool GetConfig(CommConfig& config) override;
  bool SetConfig(const CommConfig& config) override;
  bool GetTimeouts(CommTimeouts& timeouts) override;
  bool SetTimeouts(const CommTimeouts& timeouts) override;
  ReadOutcome ReadByte(std::uint8_t& byte) override;
  void CancelRead() override;
  bool Close() override;
  bool Reopen() override;

 private:
  void DrainWakeups();

  const unsigned PortNumber_;
  const bool ReadOnly_;
  // Declared before the tty, so that they outlive it.
  const posix::ScopedFd WakeRead_;
  const posix::ScopedFd WakeWrite_;
  // Guards Tty_, InForce_ and Timeouts_: the reading thread replaces the
  // tty in Reopen while the owner may purge.
  std::mutex Guard_;
  ExclusiveTty Tty_;  // empty while the device is closed
  termios InForce_;   // put back by Reopen
  CommTimeouts Timeouts_;
};

}  // namespace ostrel::platform
