#include "CorpusRun.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "driver/OstrelU.h"
#include "mwconn/MWpasU.h"
#include "tests/common/EventLog.h"
#include "tests/common/FakeClock.h"
#include "tests/common/FakeFiles.h"
#include "tests/common/FakeMWconnView.h"
#include "tests/common/FakeNamedObjects.h"
#include "tests/common/FakeProcess.h"
#include "tests/common/FakeSerial.h"
#include "tests/common/FakeWindows.h"

namespace ostrel::test {
namespace {

constexpr char kLogName[] = "out.log";
constexpr char kGPSLogName[] = "gps.log";
const platform::LocalDateTime kClock{2009, 3, 31, 14, 25, 30, 0};

// A message that is not the stop message: the control window's default
// answer to it shows that the run loop is dispatching.
constexpr std::uint32_t kProbeMessage = 4711;

// MWconn runs and its record holds the same values throughout, so a record
// is written for a new position only (or for every fix with -logalways).
std::unique_ptr<platform::MappedView> MWconnRecord() {
  auto view = std::make_unique<FakeMWconnView>();
  view->SetByte(TMWconnRecord::kNetworkTypeOffset, 2);
  view->SetField(TMWconnRecord::kNetworkNameOffset, TMWconnRecord::kNetworkNameWidth, "Corpus Net");
  view->SetSignalStrength(-85);
  view->SetPLMN("26201");
  view->SetLAC("4711");
  view->SetCID("12345");
  return view;
}

// Polls: the doubles offer nothing to wait on for these conditions.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

const std::vector<TCorpusMode>& CorpusModes() {
  static const std::vector<TCorpusMode> modes = {
      {"default", {}},
      {"gpsonly", {"-gpsonly"}},
      {"network", {"-network"}},
      {"logalways", {"-logalways"}},
  };
  return modes;
}

TCorpusOutput RunCapture(const std::string& capture, const TCorpusMode& mode) {
  EventLog events;
  FakeSerialLine line(&events);
  FakeSerialDevices serial(line);
  FakeNamedObjects objects(&events);
  objects.MWconnRecord = MWconnRecord;
  FakeWindows windows(&events);
  FakeClock clock(kClock);
  FakeFileSystem files;
  files.EveryFolderExists = true;
  files.OpenFiles = true;
  std::vector<std::string> arguments = {"ostrel",    "-port", "170",   "-writelog",
                                        kGPSLogName, "-file", kLogName};
  arguments.insert(arguments.end(), mode.Options.begin(), mode.Options.end());
  FakeProcess process(arguments);
  platform::Platform platform{process, clock, files, serial, objects, windows};

  std::size_t startLines = 0;
  bool fed = false;
  {
    TOstrelMessageHandler handler(platform);
    const int status = static_cast<int>(handler.StatusCode);
    if (status != 0)
      throw std::runtime_error("start-up ended with status " + std::to_string(status));
    startLines = process.Lines().size();
    // Lines that arrive before the run loop runs are dropped, so the capture
    // goes out only once the loop has answered the probe.
    windows.PostWindowMessage(1, {kProbeMessage, 0, 0});
    std::thread feeder([&] {
      fed = WaitFor([&] { return !windows.Results().empty(); });
      if (fed) {
        line.Send(capture);
        fed = WaitFor([&] { return line.AllRead(); });
      }
      // Closing the port waits for the line being delivered and then
      // delivers an unterminated rest, so nothing read is lost.
      windows.PostWindowMessage(1, {kStopMessage, 0, 0});
    });
    handler.Run();
    feeder.join();
  }
  if (!fed) throw std::runtime_error("the capture was not read in time");
  if (!process.ErrorLines().empty()) {
    throw std::runtime_error("standard error: " + process.ErrorLines().front());
  }

  TCorpusOutput output;
  output.Log = files.Contents(kLogName);
  output.GPSLog = files.Contents(kGPSLogName);
  const std::vector<std::string> console = process.Lines();
  for (std::size_t i = startLines; i < console.size(); ++i) output.Console += console[i] + "\r\n";
  return output;
}

}  // namespace ostrel::test
