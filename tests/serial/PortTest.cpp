// Opening, configuring, stopping and losing a real device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/COMportThread.h"
#include "serial/RealPortTest.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::SizeIs;

using PortTest = RealPortTest;

TEST_F(PortTest, OpenOnAnOpenPortFailsAndLeavesTheReaderRunning) {
  ASSERT_TRUE(OpenReceiving());
  EXPECT_FALSE(port->Open());
  EXPECT_TRUE(port->IsOpen());
  ASSERT_TRUE(SendAndWaitUntilRead("still\r\n"));
  ASSERT_TRUE(collector.WaitForCount(1));
  EXPECT_THAT(collector.Lines(), ElementsAre("still"));
  EXPECT_THAT(devices.log.Opens(), SizeIs(1));
}

TEST_F(PortTest, CloseOnAClosedPortFails) {
  EXPECT_FALSE(port->Close());
  ASSERT_TRUE(port->Open());
  EXPECT_TRUE(port->Close());
  EXPECT_FALSE(port->Close());
  EXPECT_FALSE(port->IsOpen());
}

TEST_F(PortTest, ASecondOpenerIsRefusedUntilTheFirstCloses) {
  if (const char* reason = line->SecondOpenerAdmitted()) GTEST_SKIP() << reason;
  ASSERT_TRUE(port->Open());
  std::unique_ptr<TCOMport> second = MakePort();
  EXPECT_FALSE(second->Open());
  EXPECT_FALSE(second->IsOpen());
  ASSERT_TRUE(port->Close());
  EXPECT_TRUE(second->Open());
}

TEST_F(PortTest, ReadOnlyAsksForReadAccessOnlyAndChangesOnlyWhileClosed) {
  const std::string name = "\\\\.\\COM" + std::to_string(TestLine::kPort);
  port->SetReadOnly(true);
  ASSERT_TRUE(OpenReceiving());
  EXPECT_EQ(line->OpenAccess(), "read");
  ASSERT_TRUE(SendAndWaitUntilRead("read\r\n"));
  ASSERT_TRUE(port->Close());

  port->SetReadOnly(false);
  ASSERT_TRUE(port->Open());
  EXPECT_EQ(line->OpenAccess(), "readwrite");
  port->SetReadOnly(true);  // ignored while open, and forgotten
  EXPECT_FALSE(port->ReadOnly());
  ASSERT_TRUE(port->Close());
  ASSERT_TRUE(port->Open());
  EXPECT_EQ(line->OpenAccess(), "readwrite");

  EXPECT_THAT(devices.log.Opens(),
              ElementsAre(Pair(name, true), Pair(name, false), Pair(name, false)));
  EXPECT_THAT(collector.Lines(), ElementsAre("read"));
}

// The owner in the program changes only the speed; everything else goes back
// to the device as the device reported it.
TEST_F(PortTest, TheSpeedSetByOnConfigureReachesTheDevice) {
  struct Owner {
    platform::CommConfig reported;
    void Configure(TCOMport&, platform::SerialDevice&, platform::CommConfig& config,
                   platform::CommTimeouts&) {
      reported = config;
      config.BaudRate = 4800;
    }
  } owner;
  const std::uint32_t before = line->DeviceBaudRate();
  ASSERT_NE(before, 4800u);
  port->OnConfigure.Assign(&owner, &Owner::Configure);
  ASSERT_TRUE(port->Open());

  EXPECT_EQ(owner.reported.BaudRate, before);
  EXPECT_EQ(line->DeviceBaudRate(), 4800u);
  EXPECT_EQ(port->Config().BaudRate, 4800u);
  std::lock_guard lock(devices.log.guard);
  ASSERT_THAT(devices.log.configsSet, SizeIs(1));
  const platform::CommConfig& written = devices.log.configsSet[0];
  EXPECT_EQ(written.ByteSize, owner.reported.ByteSize);
  EXPECT_EQ(written.Parity, owner.reported.Parity);
  EXPECT_EQ(written.StopBits, owner.reported.StopBits);
}

TEST_F(PortTest, ASpeedTheDeviceCannotTakeLeavesItAsItWas) {
  struct Owner {
    void Configure(TCOMport&, platform::SerialDevice&, platform::CommConfig& config,
                   platform::CommTimeouts&) {
      config.BaudRate = 12345;
    }
  } owner;
  const std::uint32_t before = line->DeviceBaudRate();
  port->OnConfigure.Assign(&owner, &Owner::Configure);
  port->OnData.Assign(&collector, &LineCollector::Receive);
  port->SetReceiving(true);
  ASSERT_TRUE(port->Open());
  EXPECT_EQ(line->DeviceBaudRate(), before);
  ASSERT_TRUE(SendAndWaitUntilRead("works\r\n"));
  ASSERT_TRUE(collector.WaitForCount(1));
}

struct PurgeCase {
  const char* name;
  bool purgeOnOpen;
  std::vector<std::string> lines;
};

class PurgeOnOpenTest : public RealPortTest, public ::testing::WithParamInterface<PurgeCase> {};

TEST_P(PurgeOnOpenTest, BytesWaitingBeforeOpenAreDroppedOnlyWhenAsked) {
  line->Send("stale\r\n");
  ASSERT_TRUE(line->WaitUntilQueued(7));
  port->PurgeOnOpen = GetParam().purgeOnOpen;
  ASSERT_TRUE(OpenReceiving());
  line->Send("fresh\r\n");
  ASSERT_TRUE(collector.WaitForCount(GetParam().lines.size()));
  ASSERT_TRUE(port->Close());
  EXPECT_EQ(collector.Lines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, PurgeOnOpenTest,
                         ::testing::Values(PurgeCase{"Purged", true, {"fresh"}},
                                           PurgeCase{"Kept", false, {"stale", "fresh"}}),
                         CaseName());

// With all read timeouts zero a read waits for a byte without end; stopping
// must not wait for one.
TEST_F(PortTest, StoppingWhileNoByteArrivesIsPrompt) {
  struct Owner {
    void Configure(TCOMport&, platform::SerialDevice&, platform::CommConfig&,
                   platform::CommTimeouts& timeouts) {
      timeouts = platform::CommTimeouts{};
    }
  } owner;
  port->OnConfigure.Assign(&owner, &Owner::Configure);
  // Nor may a look at the line's settings end the wait first.
  port->SettingsCheck = std::chrono::hours(1);
  const auto returns = [&](auto action) {
    auto done = std::async(std::launch::async, action);
    const bool prompt = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!prompt) line->Send("x");  // ends the read, so that the test ends
    return prompt;
  };

  ASSERT_TRUE(OpenReceiving());
  ASSERT_TRUE(WaitFor([&] { return devices.log.readsBegun == 1; }));
  ASSERT_EQ(devices.log.reads, 0);  // the reader waits for a byte
  EXPECT_TRUE(returns([&] { port->SetReceiving(false); }));
  port->SetReceiving(true);
  EXPECT_TRUE(returns([&] { port->Close(); }));
  EXPECT_FALSE(port->IsOpen());
}

TEST_F(PortTest, AReceiverThatWentAwayIsPickedUpAgainWithoutABusyCore) {
  ASSERT_TRUE(OpenReceiving());
  ASSERT_TRUE(SendAndWaitUntilRead("before\r\n"));
  const auto unplugged = std::chrono::steady_clock::now();
  line->Unplug();
  ASSERT_TRUE(WaitFor([&] { return devices.log.failures > 0; }));

  // The reader pauses before each try to get the device back, and reads
  // nothing meanwhile: its third try comes three pauses after the device
  // went, however fast the machine, where a reader that retried at once
  // would get there in microseconds. (Two are asked for: a timer of the
  // system may end a pause a little early.)
  const int readsBegun = devices.log.readsBegun;
  ASSERT_TRUE(WaitFor([&] { return devices.log.reopenTries >= 3; }));
  EXPECT_GE(std::chrono::steady_clock::now() - unplugged, 2 * TCOMportThread::ReopenPause);
  EXPECT_EQ(devices.log.readsBegun, readsBegun);
  EXPECT_EQ(devices.log.reopens, 0);

  line->PlugIn();
  line->Send("after\r\n");
  ASSERT_TRUE(collector.WaitForCount(2));
  EXPECT_THAT(collector.Lines(), ElementsAre("before", "after"));
  EXPECT_EQ(devices.log.reopens, 1);
  EXPECT_TRUE(port->Close());
}

// A receiver that is unplugged in the middle of a sentence leaves its start
// in the port; glued to the new device's first line it would fail its checksum.
TEST_F(PortTest, TheUnfinishedLineOfAReceiverThatWentAwayIsDroppedWhenItIsBack) {
  ASSERT_TRUE(OpenReceiving());
  ASSERT_TRUE(SendAndWaitUntilRead("before\r\n$GPGGA,1215"));
  line->Unplug();
  ASSERT_TRUE(WaitFor([&] { return devices.log.failures > 0; }));

  line->PlugIn();
  line->Send("after\r\n");
  ASSERT_TRUE(collector.WaitForCount(2));
  EXPECT_THAT(collector.Lines(), ElementsAre("before", "after"));
  EXPECT_TRUE(port->Close());
}

// XON and XOFF are bytes like any other unless the port's own settings ask for
// software flow control.
TEST_F(PortTest, FlowControlBytesArriveInTheLine) {
  const std::string withFlowBytes = "$GP\x11RMC,\x13,1\x11\x13*00";
  ASSERT_TRUE(OpenReceiving());
  line->Send(withFlowBytes + "\r\nnext\r\n");
  ASSERT_TRUE(collector.WaitForCount(2));
  EXPECT_THAT(collector.Lines(), ElementsAre(withFlowBytes, "next"));
}

// A failing receiver ends the reader; the program goes on and says why.
TEST_F(PortTest, AnErrorFromOnDataEndsTheReaderWithOneLineOnStandardError) {
  struct Receiver {
    LineCollector& collector;
    SerialDeviceLog& log;
    std::atomic<int> readsAtFailure{-1};
    void Receive(TCOMport& port, std::string_view line) {
      if (line == "boom") {
        readsAtFailure = log.readsBegun.load();
        throw std::runtime_error("disk full");
      }
      collector.Receive(port, line);
    }
  } receiver{collector, devices.log};
  port->OnData.Assign(&receiver, &Receiver::Receive);
  port->SetReceiving(true);
  ASSERT_TRUE(port->Open());
  ASSERT_TRUE(SendAndWaitUntilRead("boom\r\n"));
  ASSERT_TRUE(WaitFor([&] { return !errors.ErrorLines().empty(); }));
  EXPECT_THAT(errors.ErrorLines(), ElementsAre(HasSubstr("COM40")));
  EXPECT_THAT(errors.ErrorLines(), ElementsAre(HasSubstr("disk full")));

  // The error is reported once the reader has left its loop. Stopped and
  // waited for, it has begun no read after the one that ended the failed line.
  line->Send("waits\r\n");
  port->SetReceiving(false);
  EXPECT_EQ(devices.log.readsBegun, receiver.readsAtFailure);
  EXPECT_EQ(collector.Count(), 0u);
  EXPECT_TRUE(port->IsOpen());

  // A new reader takes what waited in the device.
  port->SetReceiving(true);
  ASSERT_TRUE(collector.WaitForCount(1));
  EXPECT_THAT(collector.Lines(), ElementsAre("waits"));
  EXPECT_TRUE(port->Close());
  EXPECT_THAT(errors.ErrorLines(), SizeIs(1));
}

// An owner whose reader must never wait for a terminal takes the port's
// lines itself: nothing is written to standard error on the reader thread.
TEST_F(PortTest, OnReportTakesTheReadersLineInsteadOfStandardError) {
  struct Receiver {
    void Receive(TCOMport&, std::string_view) { throw std::runtime_error("disk full"); }
  } receiver;
  struct Reports {
    std::mutex guard;
    std::vector<std::string> lines;
    void Take(TCOMport&, std::string_view line) {
      std::lock_guard lock(guard);
      lines.emplace_back(line);
    }
    std::vector<std::string> Lines() {
      std::lock_guard lock(guard);
      return lines;
    }
  } reports;
  port->OnData.Assign(&receiver, &Receiver::Receive);
  port->OnReport.Assign(&reports, &Reports::Take);
  port->SetReceiving(true);
  ASSERT_TRUE(port->Open());
  ASSERT_TRUE(SendAndWaitUntilRead("boom\r\n"));
  ASSERT_TRUE(WaitFor([&] { return !reports.Lines().empty(); }));
  EXPECT_TRUE(port->Close());
  EXPECT_THAT(reports.Lines(), ElementsAre("Serial port COM40: reception stopped: disk full"));
  EXPECT_THAT(errors.ErrorLines(), SizeIs(0));
}

// Whoever closes the port gets the error; the port ends closed all the same.
// A destructor cannot pass it on and writes it to standard error instead.
TEST_F(PortTest, AnErrorFromTheRestDeliveredOnCloseStillClosesThePort) {
  struct Receiver {
    void Receive(TCOMport&, std::string_view) { throw std::runtime_error("log gone"); }
  } receiver;
  port->FlushOnClose = true;
  port->OnData.Assign(&receiver, &Receiver::Receive);
  port->SetReceiving(true);
  ASSERT_TRUE(port->Open());
  ASSERT_TRUE(SendAndWaitUntilRead("rest"));
  EXPECT_THROW(port->Close(), std::runtime_error);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_THAT(errors.ErrorLines(), SizeIs(0));

  ASSERT_TRUE(port->Open());  // the device was released
  ASSERT_TRUE(SendAndWaitUntilRead("rest"));
  port.reset();
  EXPECT_THAT(errors.ErrorLines(), ElementsAre(HasSubstr("log gone")));
}

}  // namespace
}  // namespace ostrel::test
