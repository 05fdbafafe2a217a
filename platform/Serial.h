#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"

namespace ostrel::platform {

// The parts of a port's configuration that a program may change. The device
// keeps every other setting as it found it.
struct CommConfig {
  std::uint32_t BaudRate = 0;
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
};

// Read and write timeouts in milliseconds, with the meaning they have for a
// Windows COM port: all read values zero means a read waits for a byte without end.
struct CommTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
};

// How long a one-byte read may wait for its byte under these timeouts, as
// Windows reads them; none means without end.
inline std::optional<std::chrono::milliseconds> OneByteReadWait(const CommTimeouts& t) {
  constexpr std::uint32_t kMax = 0xFFFFFFFF;
  if (t.ReadIntervalTimeout == kMax && t.ReadTotalTimeoutMultiplier == 0 &&
      t.ReadTotalTimeoutConstant == 0) {
    return std::chrono::milliseconds(0);  // return at once with what has arrived
  }
  if (t.ReadIntervalTimeout == kMax && t.ReadTotalTimeoutMultiplier == kMax &&
      t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != kMax) {
    return std::chrono::milliseconds(t.ReadTotalTimeoutConstant);  // a byte or the constant
  }
  const std::uint64_t total =
      std::uint64_t{t.ReadTotalTimeoutMultiplier} + t.ReadTotalTimeoutConstant;
  if (total == 0) return std::nullopt;
  return std::chrono::milliseconds(total);
}

// Purge flags, as the Windows API numbers them.
inline constexpr std::uint32_t kPurgeTxAbort = 1;
inline constexpr std::uint32_t kPurgeRxAbort = 2;
inline constexpr std::uint32_t kPurgeTxClear = 4;
inline constexpr std::uint32_t kPurgeRxClear = 8;

enum class ReadOutcome {
  Byte,    // one byte was read
  NoByte,  // the device's read timeout ran out, or the read was cancelled
  Failed,  // the device failed (for instance it has gone)
};

// An open serial device; destroying it closes it.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  virtual bool Purge(std::uint32_t flags) = 0;
  virtual bool GetConfig(CommConfig& config) = 0;
  virtual bool SetConfig(const CommConfig& config) = 0;
  virtual bool GetTimeouts(CommTimeouts& timeouts) = 0;
  virtual bool SetTimeouts(const CommTimeouts& timeouts) = 0;

  // Reads one byte, waiting as the timeouts say. Safe to call while another
  // thread calls CancelRead.
  virtual ReadOutcome ReadByte(std::uint8_t& byte) = 0;

  // Reads one byte as ReadByte does, but returns NoByte once atMost has passed
  // without one, however long the timeouts would let it wait: the reader
  // looks after the line in between (RestoreLineSettings). A device with
  // nothing to look after may wait as ReadByte does.
  virtual ReadOutcome ReadByteWithin(std::uint8_t& byte, std::chrono::milliseconds atMost) {
    (void)atMost;
    return ReadByte(byte);
  }

  // Makes a pending ReadByte, or the next one that has to wait, return
  // NoByte promptly. Thread-safe.
  virtual void CancelRead() = 0;

  // Another program that can open the device may change its settings while
  // this one reads it (a modem prober, stty, a terminal program), and the
  // bytes are then changed on their way in: flow control takes XON and XOFF
  // out, CR turns into LF or vanishes and no line ends any more. Puts back
  // the settings the device was given when they differ from them; true when
  // they had been changed and are back. Where the system keeps no such
  // settings beside the program's own, false. Called on the reading thread.
  virtual bool RestoreLineSettings() { return false; }

  // The system's own name of the device, for messages ("/dev/ttyUSB0");
  // empty where the port's name is the device's.
  virtual std::string SystemName() { return {}; }

  // Closes the device, giving it back the settings it had when it was opened
  // where the system keeps them beyond the program's use; true when the
  // system reported success.
  virtual bool Close() = 0;

  // After a failed read (the device has gone: a USB receiver unplugged, a
  // pseudo-terminal's other side closed): closes the device and opens the
  // same device name again with the same access, putting back the
  // configuration and timeouts last in force. False while the device cannot
  // be opened; it then stays closed, ReadByte fails at once and Reopen may be
  // tried again. Called on the reading thread only.
  virtual bool Reopen() { return false; }

  // Shows the system's configuration dialog for the port named portName
  // ("COM3") on top of config, which receives what the user chose. Where the
  // system has no such dialog, nothing happens.
  virtual void ShowConfigDialog(std::string_view portName, CommConfig& config) {
    (void)portName;
    (void)config;
  }
};

// A serial port the system has: its COM number, and the system's name of the
// device behind it ("/dev/ttyUSB0"; empty where the COM name is the
// device's). Number 0: a device that no COM name leads to.
struct PresentPort {
  unsigned Number = 0;
  std::string SystemName;
};

class SerialDevices {
 public:
  virtual ~SerialDevices() = default;

  // Opens the device named as on Windows ("\\\\.\\COM3"), exclusively, for
  // reading and, unless readOnly, writing. Null when it cannot be opened;
  // `why` then says why, with the device path that was tried.
  virtual std::unique_ptr<SerialDevice> Open(std::string_view deviceName, bool readOnly,
                                             Failure& why) = 0;

  // The ports that an open by number could find now, in the order of their
  // numbers, and (POSIX) serial devices that no COM name leads to yet; for
  // the advice after a port that is not there.
  virtual std::vector<PresentPort> PresentPorts() { return {}; }

  // What Open says of the device while another program holds it: for a
  // device that the system let open although it is known to be held.
  virtual Failure HeldElsewhere(std::string_view deviceName) {
    return Failure{FailureKind::Busy, "in use", std::string(deviceName), {}};
  }
};

}  // namespace ostrel::platform
