// Placeholder until the serial port lands.
#include "serial/COMportU.h"

namespace ostrel {

class TCOMportThread {};

TCOMport::TCOMport(std::uint8_t portNumber, platform::SerialDevices& devices)
    : Devices_(devices), PortNumber_(portNumber) {}
TCOMport::~TCOMport() = default;
bool TCOMport::Open() { return false; }
bool TCOMport::Close() { return false; }
bool TCOMport::IsOpen() const { return false; }
bool TCOMport::Purge(std::int32_t) { return false; }
void TCOMport::SetConfig(const platform::CommConfig&) {}
void TCOMport::SetTimeouts(const platform::CommTimeouts&) {}
void TCOMport::SetReadOnly(bool) {}
void TCOMport::SetReceiving(bool) {}
bool TCOMport::OpenDevice(std::string_view) { return false; }
bool TCOMport::CloseDevice() { return false; }

}  // namespace ostrel
