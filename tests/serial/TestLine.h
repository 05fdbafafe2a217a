#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel::test {

// A real device behind COM <port>, as a receiver plugged into it, and what
// the system says about it. Natively the device is a pseudo-terminal whose
// entry "COM<n>" lies in a private OSTREL_PORT_DIR; under Wine it is one end
// of a null-modem cable that tests/support/nullmodem.py lays between two
// pseudo-terminals.
class TestLine {
 public:
  // The COM port number the tests use; no other test program uses it.
  static constexpr std::uint8_t kPort = 40;

  // Puts a fresh device behind kPort.
  static std::unique_ptr<TestLine> Plug();
  virtual ~TestLine() = default;

  // Sends bytes to the port, as the receiver would.
  virtual void Send(std::string_view bytes) = 0;

  // Takes the device away, entry and all, as when a USB receiver is pulled.
  virtual void Unplug() = 0;

  // Puts a new device behind the same COM name.
  virtual void PlugIn() = 0;

  // The device's speed as the system reports it.
  virtual std::uint32_t DeviceBaudRate() = 0;

  // Waits until the device's input queue holds count bytes.
  virtual bool WaitUntilQueued(std::size_t count) = 0;

  // How the process holds the device open: "read", "readwrite" or "none".
  virtual std::string OpenAccess() = 0;

  // Why the system here lets a second opener in, if it does.
  virtual const char* SecondOpenerAdmitted() const { return nullptr; }
};

}  // namespace ostrel::test
