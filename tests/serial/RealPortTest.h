#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "platform/Platform.h"
#include "serial/COMportU.h"
#include "serial/PortTestSupport.h"
#include "serial/TestLine.h"
#include "tests/common/FakeProcess.h"
#include "tests/common/FakeSerial.h"

namespace ostrel::test {

// A TCOMport on the system's own serial devices, with a fresh real device
// behind it for each test.
class RealPortTest : public ::testing::Test {
 protected:
  RealPortTest() : line(TestLine::Plug()), devices(platform::Native().serial) { port = MakePort(); }

  std::unique_ptr<TCOMport> MakePort() {
    auto made = std::make_unique<TCOMport>(TestLine::kPort, devices, errors);
    // Under Wine the dialog would wait for a user.
    made->ShowConfigDialog = false;
    return made;
  }

  bool OpenReceiving() {
    port->OnData.Assign(&collector, &LineCollector::Receive);
    port->SetReceiving(true);
    return port->Open();
  }

  // Sends bytes and waits until the reader has taken every one of them from
  // the device (and so delivered what they complete).
  ::testing::AssertionResult SendAndWaitUntilRead(std::string_view bytes) {
    const int before = devices.log.bytes;
    line->Send(bytes);
    if (WaitFor([&] { return devices.log.bytes >= before + static_cast<int>(bytes.size()); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the reader took " << devices.log.bytes - before
                                         << " of " << bytes.size() << " bytes";
  }

  std::unique_ptr<TestLine> line;
  RecordingSerialDevices devices;
  FakeProcess errors;
  LineCollector collector;
  std::unique_ptr<TCOMport> port;  // last: closed before what it delivers to
};

}  // namespace ostrel::test
