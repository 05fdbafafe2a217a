#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver/OstrelU.h"
#include "nmea/GPSdataU.h"
#include "platform/Platform.h"
#include "poslog/RecordWriter.h"
#include "tests/common/EventLog.h"
#include "tests/common/FakeClock.h"
#include "tests/common/FakeFiles.h"
#include "tests/common/FakeMWconnView.h"
#include "tests/common/FakeProcess.h"

namespace ostrel::test {

inline constexpr char kLogName[] = "logs/positions.log";
inline constexpr char kGPSLogName[] = "logs/gps.log";

// How long a test waits for the console's writer at most: a safety net for a
// writer that never catches up, not a figure the code must meet.
inline constexpr std::chrono::seconds kConsoleSafetyNet{60};

// The given file system, with a hook that sees every write to a file on the
// writing thread before it is made: the steps the record writer takes under
// its lock can be watched at the log.
class WatchedFiles : public WrappedFiles {
 public:
  explicit WatchedFiles(platform::FileSystem& files) : WrappedFiles(files) {}

  std::unique_ptr<platform::RawFile> Open(std::string_view path, platform::OpenMode mode) override {
    return std::make_unique<Watched>(files_.Open(path, mode), *this);
  }

  // Gets the bytes about to be written; may be changed between records.
  std::function<void(std::string_view)> BeforeWrite;

 private:
  class Watched : public platform::RawFile {
   public:
    Watched(std::unique_ptr<platform::RawFile> file, WatchedFiles& owner)
        : file_(std::move(file)), owner_(owner) {}
    void Write(std::string_view bytes) override {
      if (owner_.BeforeWrite) owner_.BeforeWrite(bytes);
      file_->Write(bytes);
    }
    bool EndsMidLine() const override { return file_->EndsMidLine(); }
    void Close() override { file_->Close(); }

   private:
    std::unique_ptr<platform::RawFile> file_;
    WatchedFiles& owner_;
  };
};

// Splits what a text file holds into its lines; the text must end with CR LF.
inline std::vector<std::string> CrLfLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) throw std::logic_error("text does not end with CR LF");
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

// The sentence of the worked example:
// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
inline TRMCdata ExampleSentence() {
  // The fields in the sentence's order; it has no mode indicator.
  return {"GPRMC", "123519", "A",      "4807.038", "N", "01131.000", "E",
          "022.4", "084.4",  "230394", "003.1",    "W", "",          "6A"};
}

struct Options {
  bool GPSOnly = false;
  bool Network = false;
  bool LogAlways = false;
};

// A handler whose own start-up ends at the port option (the command line
// names none), so that it owns nothing: a test gives its record writer what
// start-up would, and sets its flags as start-up and the run loop would.
struct IdleHandler {
  IdleHandler(platform::Process& process, platform::Clock& clock, platform::FileSystem& files)
      : platform{process, clock, files, native.serial, native.objects, native.windows} {}

  platform::Platform& native = platform::Native();
  platform::Platform platform;
  TOstrelMessageHandler handler{platform};
};

// A handler as start-up leaves it, with both logs open in memory, MWconn
// holding the worked example's values, and the run loop started.
class PositionLogTest : public ::testing::Test {
 protected:
  PositionLogTest() {
    files.EveryFolderExists = true;
    files.OpenFiles = true;
    Restart({});
    handler->Recorder.OpenGPSLog(files, kGPSLogName);
    handler->Running = true;
    // What the handler's own start-up wrote is no part of the test.
    console.Clear();
    journal.Clear();
  }

  void Use(const Options& options) {
    handler->GPSOnly = options.GPSOnly;
    handler->Network = options.Network;
    handler->LogAlways = options.LogAlways;
  }

  // Back to the state after start-up, with the worked example's MWconn values,
  // for the next case of a table: the remembered values are empty again and
  // the output log is new. The GPS-log stays as it is.
  void Restart(const Options& options) {
    const bool running = idle && handler->Running;
    if (idle) {
      idle->handler.Recorder.CloseOutputLog([](std::string_view) {});
      gpsLogWasOpen = idle->handler.Recorder.GPSLogOpen();
    }
    idle.reset();
    idle = std::make_unique<IdleHandler>(console, clock, files);
    handler = &idle->handler;
    TRecordWriter& writer = handler->Recorder;
    writer.CreateRecordLock();
    writer.UseMWconnView(&mwconnView);
    writer.OpenOutputLog(logFiles, kLogName, false);
    if (gpsLogWasOpen) writer.OpenGPSLog(files, kGPSLogName);
    handler->Running = running;
    Use(options);
    console.Clear();
    mwconn->SetSignalStrength(-85);
    mwconn->SetPLMN("26201");
    mwconn->SetLAC("4711");
    mwconn->SetCID("12345");
  }

  void Deliver(const TRMCdata& record) { handler->HandleRMC(decoder, "GP", record); }

  // What the console shows once its writer has caught up with every line
  // posted to it.
  std::vector<std::string> Shown() {
    EXPECT_TRUE(handler->Recorder.Console().WaitUntilShown(kConsoleSafetyNet));
    return console.Lines();
  }

  // The records written so far; the output log and the console must agree.
  std::vector<std::string> Records() {
    std::vector<std::string> inLog = CrLfLines(files.Contents(kLogName));
    EXPECT_EQ(inLog, Shown());
    return inLog;
  }

  // The six remembered values: latitude, longitude, signal, PLMN, LAC, CID.
  std::vector<std::string> Remembered() const {
    const TRecordWriter& writer = handler->Recorder;
    return {writer.LastLatitude(), writer.LastLongitude(), writer.LastSignal(),
            writer.LastPLMN(),     writer.LastLAC(),       writer.LastCID()};
  }

  EventLog journal;
  FakeProcess console{{"ostrel"}, "ostrel", &journal};
  FakeClock clock;
  FakeFileSystem files{"/", &journal};
  // The output log is opened through it.
  WatchedFiles logFiles{files};
  TGPSdata decoder;
  FakeMWconnView mwconnView;
  FakeMWconnView* mwconn = &mwconnView;
  std::unique_ptr<IdleHandler> idle;
  TOstrelMessageHandler* handler = nullptr;
  bool gpsLogWasOpen = false;
};

}  // namespace ostrel::test
