// The decoder bound to a serial port receives the port's lines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "EventRecorder.h"
#include "nmea/GPSdataU.h"
#include "platform/Platform.h"
#include "serial/COMportU.h"
#include "tests/common/FakeSerial.h"

namespace ostrel::test {
namespace {

// No device can be opened: the port stays closed, which is all binding needs.
struct NoDevice {
  NoDevice() { line.Failing = FakeSerialLine::Step::Open; }
  FakeSerialLine line;
  FakeSerialDevices devices{line};
};

TEST(PortBindingTest, PortLinesReachTheDecoder) {
  NoDevice none;
  TCOMport port(7, none.devices, platform::Native().process);
  TGPSdata decoder;
  TEventRecorder recorder(decoder);

  decoder.SetCOMport(&port);
  ASSERT_EQ(decoder.COMport(), &port);
  ASSERT_TRUE(port.OnData.Assigned());
  EXPECT_TRUE(port.Receiving());
  port.OnData.Raise(port, "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");

  EXPECT_EQ(recorder.Events,
            (std::vector<std::string>{"Receive", "Fields 12 cs=6A",
                                      "RMC GP $GPRMC time=123519 status=A varEW=W mode= cs=6A"}));
}

TEST(PortBindingTest, NullPortOnlyForgetsThePort) {
  NoDevice none;
  TCOMport port(7, none.devices, platform::Native().process);
  TGPSdata decoder;
  decoder.SetCOMport(&port);

  decoder.SetCOMport(nullptr);

  EXPECT_EQ(decoder.COMport(), nullptr);
  EXPECT_TRUE(port.OnData.Assigned());  // an earlier binding is not undone
}

}  // namespace
}  // namespace ostrel::test
