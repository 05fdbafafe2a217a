// The order of the steps of Open and Close and their failures, on a scripted
// device that can fail where a real one will not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/COMportU.h"
#include "serial/PortTestSupport.h"

namespace ostrel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

enum class Step { None, Open, Purge, GetConfig, GetTimeouts };

struct Script {
  Step failing = Step::None;
  bool closeSucceeds = true;
  platform::CommConfig reported{9600, 7, 2, 0};
  platform::CommTimeouts reportedTimeouts{1, 2, 3, 4, 5};

  std::mutex guard;
  std::vector<std::string> calls;
  void Log(std::string call) {
    std::lock_guard lock(guard);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(guard);
    return calls;
  }
};

class ScriptedDevice : public platform::SerialDevice {
 public:
  explicit ScriptedDevice(Script& script) : script_(script) {}

  bool Purge(std::uint32_t flags) override {
    script_.Log("Purge " + std::to_string(flags));
    return script_.failing != Step::Purge;
  }
  bool GetConfig(platform::CommConfig& config) override {
    script_.Log("GetConfig");
    config = script_.reported;
    return script_.failing != Step::GetConfig;
  }
  bool SetConfig(const platform::CommConfig& c) override {
    script_.Log("SetConfig " + std::to_string(c.BaudRate) + " " + std::to_string(c.ByteSize) + " " +
                std::to_string(c.Parity) + " " + std::to_string(c.StopBits));
    return true;
  }
  bool GetTimeouts(platform::CommTimeouts& timeouts) override {
    script_.Log("GetTimeouts");
    timeouts = script_.reportedTimeouts;
    return script_.failing != Step::GetTimeouts;
  }
  bool SetTimeouts(const platform::CommTimeouts& t) override {
    script_.Log("SetTimeouts " + std::to_string(t.ReadIntervalTimeout) + " " +
                std::to_string(t.ReadTotalTimeoutMultiplier) + " " +
                std::to_string(t.ReadTotalTimeoutConstant) + " " +
                std::to_string(t.WriteTotalTimeoutMultiplier) + " " +
                std::to_string(t.WriteTotalTimeoutConstant));
    return true;
  }
  // No byte ever comes: each read waits for its cancel.
  platform::ReadOutcome ReadByte(std::uint8_t&) override {
    if (!readLogged_) script_.Log("ReadByte");
    readLogged_ = true;
    std::unique_lock lock(guard_);
    cancelled_.wait(lock, [this] { return cancel_; });
    cancel_ = false;
    return platform::ReadOutcome::NoByte;
  }
  void CancelRead() override {
    std::lock_guard lock(guard_);
    cancel_ = true;
    cancelled_.notify_all();
  }
  bool Close() override {
    script_.Log("Close");
    return script_.closeSucceeds;
  }
  void ShowConfigDialog(std::string_view portName, platform::CommConfig&) override {
    script_.Log("Dialog " + std::string(portName));
  }

 private:
  Script& script_;
  bool readLogged_ = false;
  std::mutex guard_;
  std::condition_variable cancelled_;
  bool cancel_ = false;
};

class ScriptedDevices : public platform::SerialDevices {
 public:
  explicit ScriptedDevices(Script& script) : script_(script) {}
  std::unique_ptr<platform::SerialDevice> Open(std::string_view name, bool readOnly) override {
    script_.Log("Open " + std::string(name) + (readOnly ? " read" : " readwrite"));
    if (script_.failing == Step::Open) return nullptr;
    return std::make_unique<ScriptedDevice>(script_);
  }

 private:
  Script& script_;
};

// What the program's owner does: change the speed (and here a timeout too).
struct Owner {
  Script& script;
  void Configure(TCOMport&, platform::SerialDevice&, platform::CommConfig& config,
                 platform::CommTimeouts& timeouts) {
    script.Log("Configure " + std::to_string(config.BaudRate));
    config.BaudRate = 4800;
    timeouts.ReadTotalTimeoutConstant = 100;
  }
};

TEST(OpenStepsTest, OpenRunsItsStepsInOrderAndStartsTheReaderLast) {
  Script script;
  ScriptedDevices devices(script);
  Owner owner{script};
  ErrorLines errors;
  TCOMport port(7, devices, errors);
  port.OnConfigure.Assign(&owner, &Owner::Configure);
  port.SetReceiving(true);  // only recorded while closed
  EXPECT_THAT(script.Calls(), ElementsAre());

  ASSERT_TRUE(port.Open());
  ASSERT_TRUE(WaitFor([&] { return script.Calls().size() == 9; }));
  EXPECT_THAT(script.Calls(),
              ElementsAre("Open \\\\.\\COM7 readwrite", "Purge 15", "GetConfig", "GetTimeouts",
                          "Dialog COM7", "Configure 9600", "SetConfig 4800 7 2 0",
                          "SetTimeouts 1 2 100 4 5", "ReadByte"));
}

TEST(OpenStepsTest, ThePortNameHoldsTheNumberInDecimal) {
  for (const int number : {0, 255}) {
    Script script;
    ScriptedDevices devices(script);
    ErrorLines errors;
    TCOMport port(static_cast<std::uint8_t>(number), devices, errors);
    ASSERT_TRUE(port.Open());
    const std::string digits = std::to_string(number);
    EXPECT_THAT(script.Calls(), Contains("Open \\\\.\\COM" + digits + " readwrite"));
    EXPECT_THAT(script.Calls(), Contains("Dialog COM" + digits));
  }
}

struct OpenDeviceCase {
  const char* name;
  Step failing;
  bool purgeOnOpen;
  std::vector<std::string> calls;
};

class OpenDeviceTest : public ::testing::TestWithParam<OpenDeviceCase> {};

TEST_P(OpenDeviceTest, AFailingStepClosesTheDeviceAgainBeforeAnyEvent) {
  Script script;
  script.failing = GetParam().failing;
  ScriptedDevices devices(script);
  Owner owner{script};
  ErrorLines errors;
  TCOMport port(3, devices, errors);
  port.ShowConfigDialog = false;
  port.PurgeOnOpen = GetParam().purgeOnOpen;
  port.OnConfigure.Assign(&owner, &Owner::Configure);

  EXPECT_EQ(port.Open(), GetParam().failing == Step::None);
  EXPECT_EQ(port.IsOpen(), GetParam().failing == Step::None);
  EXPECT_THAT(script.Calls(), ElementsAreArray(GetParam().calls));
}

const std::string kOpen3 = "Open \\\\.\\COM3 readwrite";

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
  ScriptedDevices devices(script);
  struct Throwing {
    void Configure(TCOMport&, platform::SerialDevice&, platform::CommConfig&,
                   platform::CommTimeouts&) {
      throw std::runtime_error("bad option");
    }
  } owner;
  ErrorLines errors;
  {
    TCOMport port(3, devices, errors);
    port.ShowConfigDialog = false;
    port.OnConfigure.Assign(&owner, &Throwing::Configure);
    port.SetReceiving(true);
    EXPECT_THROW(port.Open(), std::runtime_error);
    EXPECT_TRUE(port.IsOpen());
  }
  EXPECT_THAT(script.Calls(), ElementsAre(kOpen3, "Purge 15", "GetConfig", "GetTimeouts", "Close"));
}

TEST(OpenStepsTest, ClosePurgesWhenAskedAndReportsTheDevicesCloseButEndsClosed) {
  Script script;
  script.closeSucceeds = false;
  ScriptedDevices devices(script);
  ErrorLines errors;
  TCOMport port(3, devices, errors);
  port.ShowConfigDialog = false;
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
