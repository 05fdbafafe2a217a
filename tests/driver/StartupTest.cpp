// The handler's start-up, stop message and shutdown, run in the test process
// with stand-ins for the groups whose failures cannot be made for real: a
// refused mutex or window, a failing lookup of MWconn, a console that fails.
// The real conditions (MWconn absent, ports and folders that cannot be had)
// are covered end to end with the real program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "driver/OstrelU.h"
#include "platform/NativeParts.h"
#include "tests/common/EventLog.h"
#include "tests/common/FakeFiles.h"
#include "tests/common/FakeNamedObjects.h"
#include "tests/common/FakeProcess.h"
#include "tests/common/FakeSerial.h"
#include "tests/common/FakeWindows.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kRMC =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class StartupTest : public ::testing::Test {
 protected:
  StartupTest()
      : dir_(fs::temp_directory_path() /
             ("ostrel-startup-" + std::to_string(std::random_device{}()))),
        line_(&events_),
        serial_(line_),
        objects_(&events_),
        windows_(&events_) {
    fs::create_directories(dir_);
  }
  ~StartupTest() override {
    handler_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string PathOf(std::string_view name) const { return (dir_ / name).string(); }

  TOstrelMessageHandler& Start(std::vector<std::string> arguments,
                               platform::FileSystem& files = platform::NativeFileSystem()) {
    arguments.insert(arguments.begin(), PathOf("ostrel"));
    const std::string invoked = arguments.front();
    process_ = std::make_unique<FakeProcess>(std::move(arguments), invoked);
    if (!failAt_.empty()) process_->FailLinesStartingWith(failAt_);
    platform_ = std::make_unique<platform::Platform>(
        platform::Platform{*process_, platform::NativeClock(), files, serial_, objects_, windows_});
    handler_ = std::make_unique<TOstrelMessageHandler>(*platform_);
    return *handler_;
  }

  fs::path dir_;
  EventLog events_;
  FakeSerialLine line_;
  FakeSerialDevices serial_;
  FakeNamedObjects objects_;
  FakeWindows windows_;
  std::string failAt_;
  std::unique_ptr<FakeProcess> process_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<TOstrelMessageHandler> handler_;
};

struct InjectedFailure {
  std::string Name;
  std::function<void(StartupTest&)> Arrange;
  std::vector<std::string> Options;
  TStatusCode Code;
  std::string LastEcho;
  bool PortWasOpened;
};

void PrintTo(const InjectedFailure& failure, std::ostream* out) {
  *out << failure.Name;
}

class InjectedFailureTest : public StartupTest,
                            public ::testing::WithParamInterface<InjectedFailure> {
 public:
  using StartupTest::failAt_;
  using StartupTest::objects_;
  using StartupTest::windows_;
};

// Each failure releases what start-up had acquired: nothing stays open, and
// what was written to the log files before it is on disk.
TEST_P(InjectedFailureTest, SetsItsCodeAndReleasesWhatWasAcquired) {
  const InjectedFailure& failure = GetParam();
  failure.Arrange(*this);
  std::vector<std::string> options = failure.Options;
  for (std::string& option : options) {
    if (option == "GPSLOG") option = PathOf("gps.log");
    if (option == "LOG") option = PathOf("out.log");
  }
  TOstrelMessageHandler& handler = Start(options);

  EXPECT_EQ(handler.StatusCode, failure.Code);
  EXPECT_EQ(process_->Lines().back(), failure.LastEcho);
  EXPECT_EQ(line_.OpenCount(), failure.PortWasOpened ? 1 : 0);
  EXPECT_FALSE(line_.IsOpen());
  EXPECT_EQ(handler.Port, nullptr);
  EXPECT_EQ(handler.Decoder, nullptr);
  EXPECT_EQ(handler.MutexHandle, nullptr);
  EXPECT_EQ(handler.WindowHandle, nullptr);
  EXPECT_FALSE(handler.Recorder.HasRecordLock());
  EXPECT_FALSE(handler.Recorder.GPSLogOpen());

  if (failure.Code == TStatusCode::MutexFailed || failure.Code == TStatusCode::WindowFailed) {
    // The GPS-log's opening line and the new output log's header are on disk.
    const std::string gpsLog = ReadFile(PathOf("gps.log"));
    EXPECT_THAT(gpsLog, StartsWith("{"));
    EXPECT_EQ(gpsLog.substr(gpsLog.size() - 3), "}\r\n");
    EXPECT_EQ(ReadFile(PathOf("out.log")), "Ostrel(GPS only)\r\n");
  }
  if (failure.Code == TStatusCode::WindowFailed) {
    // Released from the innermost scope outwards; the port goes last.
    EXPECT_THAT(events_.Entries(), ElementsAre("created MUTEX:Ostrel COM61",
                                               "closed MUTEX:Ostrel COM61", "port closed"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, InjectedFailureTest,
    ::testing::Values(
        InjectedFailure{"MWconnLookupFails",
                        [](StartupTest& fixture) {
                          static_cast<InjectedFailureTest&>(fixture).objects_.FailOnSemaphore =
                              true;
                        },
                        {"-port", "61", "-instance", "e2e61"},
                        TStatusCode::CriticalSectionFailed,
                        "INSTANCE  = e2e61",
                        false},
        InjectedFailure{"GPSLogNameCannotBeEchoed",
                        [](StartupTest& fixture) {
                          static_cast<InjectedFailureTest&>(fixture).failAt_ = "LOGFILE";
                        },
                        {"-gpsonly", "-port", "61", "-writelog", "GPSLOG"},
                        TStatusCode::GPSFailed,
                        "BAUD      = 4800",
                        true},
        InjectedFailure{"NoMutex",
                        [](StartupTest& fixture) {
                          static_cast<InjectedFailureTest&>(fixture).objects_.RefuseMutex = true;
                        },
                        {"-gpsonly", "-port", "61", "-writelog", "GPSLOG", "-file", "LOG"},
                        TStatusCode::MutexFailed,
                        "APPEND    = FALSE",
                        true},
        InjectedFailure{"NoWindow",
                        [](StartupTest& fixture) {
                          static_cast<InjectedFailureTest&>(fixture).windows_.RefuseWindow = true;
                        },
                        {"-gpsonly", "-port", "61", "-writelog", "GPSLOG", "-file", "LOG"},
                        TStatusCode::WindowFailed,
                        "APPEND    = FALSE",
                        true}),
    [](const ::testing::TestParamInfo<InjectedFailure>& testCase) { return testCase.param.Name; });

// The stop message is honoured whatever its parameters; other messages get the
// window's default answer. Closing the port delivers the unterminated last
// line on the main thread, where it still becomes a record.
TEST_F(StartupTest, StopMessageDeliversTheLastLineAndShutsDownInOrder) {
  TOstrelMessageHandler& handler =
      Start({"-gpsonly", "-logalways", "-port", "61", "-file", PathOf("out.log")});
  ASSERT_EQ(handler.StatusCode, TStatusCode::Executing);
  EXPECT_EQ(windows_.Title(), "WINDOW:Ostrel COM61");

  line_.Send(kRMC);  // no line end
  std::thread other([&] {
    WaitUntil([&] { return line_.AllRead(); });
    windows_.PostWindowMessage(1, {4711, 1, 2});
    windows_.PostWindowMessage(1, {kStopMessage, 5, -7});
  });
  handler.Run();
  other.join();

  EXPECT_EQ(handler.StatusCode, TStatusCode::Stopped);
  EXPECT_FALSE(line_.IsOpen());
  EXPECT_THAT(windows_.Results(), ElementsAre(FakeWindows::kDefaultResult, 0));
  ASSERT_TRUE(handler.Recorder.Console().WaitUntilShown(std::chrono::seconds(30)));
  EXPECT_EQ(process_->Lines().back(), "{23.03.94;12:35:19;4807.038N;01131.000E}");

  handler_.reset();
  EXPECT_THAT(events_.Entries(),
              ElementsAre("created MUTEX:Ostrel COM61", "window created", "port closed",
                          "window destroyed", "closed MUTEX:Ostrel COM61"));
  EXPECT_EQ(ReadFile(PathOf("out.log")),
            "Ostrel(GPS only)\r\n{23.03.94;12:35:19;4807.038N;01131.000E}\r\n");
}

// A console that takes no lines (Ctrl+S, a pipe nobody reads) holds up
// neither reception nor the stop message: every record reaches the log, and
// the run loop ends while the console is still blocked.
TEST_F(StartupTest, StopMessageIsNotHeldUpByABlockedConsole) {
  TOstrelMessageHandler& handler =
      Start({"-gpsonly", "-logalways", "-port", "61", "-file", PathOf("out.log")});
  ASSERT_EQ(handler.StatusCode, TStatusCode::Executing);
  std::mutex guard;
  std::condition_variable changed;
  bool resumed = false;
  int blocked = 0;
  process_->BeforeWrite = [&](std::string_view) {
    std::unique_lock lock(guard);
    ++blocked;
    // The limit only keeps a fault from hanging the test instead of failing it.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return resumed; });
    --blocked;
  };
  const std::string record = "{23.03.94;12:35:19;4807.038N;01131.000E}\r\n";
  std::thread other([&] {
    // Lines before the run loop are dropped: they go once it has answered.
    windows_.PostWindowMessage(1, {4711, 0, 0});
    WaitUntil([&] { return !windows_.Results().empty(); });
    line_.Send(std::string(kRMC) + "\r\n" + std::string(kRMC) + "\r\n");
    WaitUntil([&] { return ReadFile(PathOf("out.log")).ends_with(record + record); });
    windows_.PostWindowMessage(1, {kStopMessage, 0, 0});
  });
  handler.Run();
  other.join();
  {
    std::lock_guard lock(guard);
    EXPECT_EQ(blocked, 1) << "the run loop waited for the console";
    resumed = true;
  }
  changed.notify_all();
  EXPECT_EQ(ReadFile(PathOf("out.log")), "Ostrel(GPS only)\r\n" + record + record);
  ASSERT_TRUE(handler.Recorder.Console().WaitUntilShown(std::chrono::seconds(30)));
  EXPECT_EQ(process_->Lines().back() + "\r\n", record);
}

// A handler destroyed without its run loop, while lines keep arriving: the
// port's reader is stopped before anything it delivers to is released.
TEST_F(StartupTest, DestroyedWhileReceivingStopsTheReaderFirst) {
  TOstrelMessageHandler& handler = Start(
      {"-gpsonly", "-port", "61", "-writelog", PathOf("gps.log"), "-file", PathOf("out.log")});
  ASSERT_EQ(handler.StatusCode, TStatusCode::Executing);

  std::atomic<bool> feeding{true};
  std::thread receiver([&] {
    while (feeding) {
      line_.Send(std::string(kRMC) + "\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  WaitUntil([&] { return line_.AllRead(); });
  handler_.reset();
  feeding = false;
  receiver.join();

  EXPECT_THAT(events_.Entries(),
              ElementsAre("created MUTEX:Ostrel COM61", "window created", "port closed",
                          "window destroyed", "closed MUTEX:Ostrel COM61"));
  EXPECT_EQ(ReadFile(PathOf("out.log")), "Ostrel(GPS only)\r\n");
}

// A destructor cannot throw: a log file that fails to close is reported on
// standard error and shutdown goes on.
TEST_F(StartupTest, ShutdownReportsALogFileThatCannotBeClosed) {
  FailingCloseFiles files(platform::NativeFileSystem(), "out.log");
  TOstrelMessageHandler& handler =
      Start({"-gpsonly", "-port", "61", "-file", PathOf("out.log")}, files);
  ASSERT_EQ(handler.StatusCode, TStatusCode::Executing);

  handler_.reset();
  EXPECT_THAT(process_->ErrorLines(),
              ElementsAre(StartsWith("Ostrel: the output log could not be closed")));
  EXPECT_THAT(events_.Entries(), ::testing::Contains("closed MUTEX:Ostrel COM61"));
  EXPECT_FALSE(line_.IsOpen());
  EXPECT_EQ(ReadFile(PathOf("out.log")), "Ostrel(GPS only)\r\n");
}

}  // namespace
}  // namespace ostrel::test
