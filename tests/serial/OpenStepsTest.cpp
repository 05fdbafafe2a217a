// The order of the steps of Open and Close and their failures, on a scripted
// device that can fail where a real one will not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/COMportU.h"
#include "serial/PortTestSupport.h"
#include "tests/common/FakeProcess.h"
#include "tests/common/FakeSerial.h"

namespace ostrel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

using Step = FakeSerialLine::Step;

// A device that reports settings other than the port's own, and on which no
// byte ever comes: each read waits for its cancel.
struct Script : FakeSerialLine {
  Script() {
    // The script's own values show whether the port hands back what it was given: a field nobody
    // changes must come out as it went in, as 7 2 0 does behind a changed speed.
    Config = {9600, 7, 2, 0};
    Timeouts = {1, 2, 3, 4, 5};
    ReadTimeout = std::nullopt;
  }
};

// What the program's owner does: change the speed (and here a timeout too).
struct Owner {
  Script& script;
  void Configure(TCOMport&, platform::SerialDevice&, platform::CommConfig& config,
                 platform::CommTimeouts& timeouts) {
    // Goes into the same list as the device's calls, so the handler's place among the steps is
    // checked too. It is logged before the change: 9600 here, 4800 in the SetConfig after it.
    script.Log("Configure " + std::to_string(config.BaudRate));
    config.BaudRate = 4800;
    timeouts.ReadTotalTimeoutConstant = 100;
  }
};

TEST(OpenStepsTest, OpenRunsItsStepsInOrderAndStartsTheReaderLast) {
  Script script;
  FakeSerialDevices devices(script);
  Owner owner{script};
  FakeProcess errors;
  TCOMport port(7, devices, errors);
  port.OnConfigure.Assign(&owner, &Owner::Configure);
  port.SetReceiving(true);  // only recorded while closed
  EXPECT_THAT(script.Calls(), ElementsAre());

  ASSERT_TRUE(port.Open());
  // The reader has its own thread, so its ReadByte may be logged after Open has returned; the
  // eight entries before it are Open's. The count can be exact because that first read does not
  // end until it is cancelled.
  ASSERT_TRUE(WaitFor([&] { return script.Calls().size() == 9; }));
  // PurgeOnOpen and ShowConfigDialog are not set here, so the Purge and Dialog entries also pin
  // down their defaults. The handler's timeout is the third: 3 was reported, 100 is written.
  EXPECT_THAT(script.Calls(),
              ElementsAre("Open \\\\.\\COM7 readwrite", "Purge 15", "GetConfig", "GetTimeouts",
                          "Dialog COM7", "Configure 9600", "SetConfig 4800 7 2 0",
                          "SetTimeouts 1 2 100 4 5", "ReadByte"));
}

TEST(OpenStepsTest, ThePortNameHoldsTheNumberInDecimal) {
  // Both ends of the port number's eight-bit range; they must give COM0 and COM255, not the
  // characters with those codes.
  for (const int number : {0, 255}) {
    Script script;
    FakeSerialDevices devices(script);
    FakeProcess errors;
    TCOMport port(static_cast<std::uint8_t>(number), devices, errors);
    ASSERT_TRUE(port.Open());
    const std::string digits = std::to_string(number);
    EXPECT_THAT(script.Calls(), Contains("Open \\\\.\\COM" + digits + " readwrite"));
    EXPECT_THAT(script.Calls(), Contains("Dialog COM" + digits));
  }
}

struct OpenDeviceCase {
  // Becomes part of the test's name through CaseName, so it must be unique and made of letters and
  // digits.
  const char* name;
  Step failing;
  bool purgeOnOpen;
  std::vector<std::string> calls;
};

class OpenDeviceTest : public ::testing::TestWithParam<OpenDeviceCase> {};

TEST_P(OpenDeviceTest, AFailingStepClosesTheDeviceAgainBeforeAnyEvent) {
  Script script;
  script.Failing = GetParam().failing;
  FakeSerialDevices devices(script);
  Owner owner{script};
  FakeProcess errors;
  TCOMport port(3, devices, errors);
  // Without the dialog and without reception the log holds only the steps of Open and the handler,
  // and is complete when Open returns.
  port.ShowConfigDialog = false;
  port.PurgeOnOpen = GetParam().purgeOnOpen;
  port.OnConfigure.Assign(&owner, &Owner::Configure);

  EXPECT_EQ(port.Open(), GetParam().failing == Step::None);
  EXPECT_EQ(port.IsOpen(), GetParam().failing == Step::None);
  EXPECT_THAT(script.Calls(), ElementsAreArray(GetParam().calls));
}

const std::string kOpen3 = "Open \\\\.\\COM3 readwrite";

// A failing step is logged too, and only Close may follow it: when GetConfig fails, neither
// GetTimeouts nor Configure appears. NoDevice has no Close, as nothing was opened. NoPurgeWanted
// succeeds, and its log is compared while the port is still open.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenDeviceTest,
    ::testing::Values(
        OpenDeviceCase{"NoDevice", Step::Open, true, {kOpen3}},
        OpenDeviceCase{"PurgeFails", Step::Purge, true, {kOpen3, "Purge 15", "Close"}},
        OpenDeviceCase{
            "GetConfigFails", Step::GetConfig, true, {kOpen3, "Purge 15", "GetConfig", "Close"}},
        OpenDeviceCase{"GetTimeoutsFails",
                       Step::GetTimeouts,
                       true,
                       {kOpen3, "Purge 15", "GetConfig", "GetTimeouts", "Close"}},
        OpenDeviceCase{"NoPurgeWanted",
                       Step::None,
                       false,
                       {kOpen3, "GetConfig", "GetTimeouts", "Configure 9600",
                        "SetConfig 4800 7 2 0", "SetTimeouts 1 2 100 4 5"}}),
    CaseName());

// The owner frees such a port; its destructor closes the device.
TEST(OpenStepsTest, AnErrorFromOnConfigureLeavesThePortOpenUnconfiguredAndWithoutReader) {
  Script script;
  FakeSerialDevices devices(script);
  struct Throwing {
    void Configure(TCOMport&, platform::SerialDevice&, platform::CommConfig&,
                   platform::CommTimeouts&) {
      throw std::runtime_error("bad option");
    }
  } owner;
  FakeProcess errors;
  {
    // The inner block destroys the port before the log is compared, so that the destructor's Close
    // is in it.
    TCOMport port(3, devices, errors);
    port.ShowConfigDialog = false;
    port.OnConfigure.Assign(&owner, &Throwing::Configure);
    // Reception is asked for, so the missing ReadByte below shows that the error kept the reader
    // from starting.
    port.SetReceiving(true);
    EXPECT_THROW(port.Open(), std::runtime_error);
    EXPECT_TRUE(port.IsOpen());
  }
  EXPECT_THAT(script.Calls(), ElementsAre(kOpen3, "Purge 15", "GetConfig", "GetTimeouts", "Close"));
}

TEST(OpenStepsTest, ClosePurgesWhenAskedAndReportsTheDevicesCloseButEndsClosed) {
  Script script;
  script.CloseSucceeds = false;
  FakeSerialDevices devices(script);
  FakeProcess errors;
  TCOMport port(3, devices, errors);
  port.ShowConfigDialog = false;
  // With no purge on opening, the one in the log can only come from Close.
  port.PurgeOnOpen = false;
  port.PurgeOnClose = true;
  ASSERT_TRUE(port.Open());
  EXPECT_FALSE(port.Close());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_THAT(script.Calls(),
              ElementsAre(kOpen3, "GetConfig", "GetTimeouts", "SetConfig 9600 7 2 0",
                          "SetTimeouts 1 2 3 4 5", "Purge 15", "Close"));
}

}  // namespace
}  // namespace ostrel::test
