#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Serial.h"
#include "platform/posix/SerialDevicesExclusive.h"
#include "platform/posix/SystemError.h"

namespace ostrel::platform {

// The device file of COM portNumber: the entry "COM<n>" in the folder that
// OSTREL_PORT_DIR names; without that variable /dev/COM<n>, or /dev/ttyS<n-1>
// when /dev has no such entry.
std::string PortDevicePath(unsigned portNumber);

// A tty opened exclusively and put in raw mode; closing it gives it back the
// settings it was found with. Reads wait in poll() on the tty and on a
// wake-up pipe, so that CancelRead ends them at once.
class TtyDevice : public SerialDevice {
 public:
  // Null when the tty cannot be had; `why` then says why, with the path tried.
  static std::unique_ptr<TtyDevice> Open(unsigned portNumber, bool readOnly, Failure& why);
  // What Open says while another program holds the tty.
  static Failure HeldElsewhere(unsigned portNumber);
  // Takes over tty, open and in raw mode (state) after it was found in found,
  // and the wake-up pipe; Open makes them.
  TtyDevice(unsigned portNumber, bool readOnly, ExclusiveTty tty, const termios& found,
            const termios& state, posix::ScopedFd wakeRead, posix::ScopedFd wakeWrite);
  ~TtyDevice() override;

  bool Purge(std::uint32_t flags) override;
  bool GetConfig(CommConfig& config) override;
  bool SetConfig(const CommConfig& config) override;
  bool GetTimeouts(CommTimeouts& timeouts) override;
  bool SetTimeouts(const CommTimeouts& timeouts) override;
  ReadOutcome ReadByte(std::uint8_t& byte) override;
  ReadOutcome ReadByteWithin(std::uint8_t& byte, std::chrono::milliseconds atMost) override;
  void CancelRead() override;
  bool RestoreLineSettings() override;
  std::string SystemName() override;
  bool Close() override;
  bool Reopen() override;

 private:
  ReadOutcome Read(std::uint8_t& byte, std::optional<std::chrono::milliseconds> atMost);
  [[gnu::noinline]] ReadOutcome WaitAndRead(int fd, ssize_t taken, std::uint8_t& byte,
                                            std::optional<std::chrono::milliseconds> atMost);
  void DrainWakeups();
  // Under Guard_: what a read takes from the members below.
  void PublishForReads();

  const unsigned PortNumber_;
  const bool ReadOnly_;
  // Declared before the tty, so that they outlive it.
  const posix::ScopedFd WakeRead_;
  const posix::ScopedFd WakeWrite_;
  // Guards the members below: the reading thread replaces the tty in Reopen
  // while the owner may purge.
  std::mutex Guard_;
  ExclusiveTty Tty_;  // empty while the device is closed
  termios Found_;     // put back by Close
  termios InForce_;   // put back by Reopen and RestoreLineSettings
  CommTimeouts Timeouts_;
  std::string SystemName_;
  // The tty's descriptor (-1 while closed) and the longest wait of a read in
  // milliseconds (-1: none), as of the last change under Guard_. A read takes
  // them from here without the lock, which would cost as much again as the
  // rest of a read's own work: it only borrows the descriptor anyway.
  std::atomic<int> ReadFd_{-1};
  std::atomic<std::int64_t> ReadWait_{-1};
};

}  // namespace ostrel::platform
