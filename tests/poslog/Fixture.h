#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Doubles.h"
#include "nmea/GPSdataU.h"
#include "poslog/PositionLog.h"

namespace ostrel::testing {

inline constexpr char kLogName[] = "logs/positions.log";
inline constexpr char kGPSLogName[] = "logs/gps.log";

// The sentence of the worked example:
// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
inline TRMCdata ExampleSentence() {
  TRMCdata record;
  record.Address = "GPRMC";
  record.UTCTime = "123519";
  record.Status = "A";
  record.Latitude = "4807.038";
  record.NorthSouth = "N";
  record.Longitude = "01131.000";
  record.EastWest = "E";
  record.SpeedKnots = "022.4";
  record.CourseTrue = "084.4";
  record.Date = "230394";
  record.MagneticVariation = "003.1";
  record.VariationEastWest = "W";
  record.Checksum = "6A";
  return record;
}

struct Options {
  bool GPSOnly = false;
  bool Network = false;
  bool LogAlways = false;
};

// A handler's recording side as start-up leaves it, with both logs open in
// memory, MWconn holding the worked example's values, and the run loop
// started.
class PositionLogTest : public ::testing::Test {
 protected:
  PositionLogTest() {
    log.RecordLock = std::make_unique<std::mutex>();
    auto view = std::make_unique<FakeMWconnView>();
    mwconn = view.get();
    log.MWconnView = std::move(view);
    log.LogFile.Bind(files, kLogName);
    Restart({});
    log.GPSLogFile.Bind(files, kGPSLogName);
    log.GPSLogFile.OpenCreate();
    log.GPSLogOpen = true;
    log.Running = true;
  }

  void Use(const Options& options) {
    log.GPSOnly = options.GPSOnly;
    log.Network = options.Network;
    log.LogAlways = options.LogAlways;
  }

  // Back to the state after start-up, with the worked example's MWconn values,
  // for the next case of a table.
  void Restart(const Options& options) {
    Use(options);
    log.LastLatitude = log.LastLongitude = log.LastSignal = "";
    log.LastPLMN = log.LastLAC = log.LastCID = "";
    log.MWconnRecord = TMWconnRecord();
    log.LogFile.Close();
    log.LogFile.OpenCreate();
    console.Clear();
    mwconn->SetSignalStrength(-85);
    mwconn->SetPLMN("26201");
    mwconn->SetLAC("4711");
    mwconn->SetCID("12345");
  }

  void Deliver(const TRMCdata& record) { log.HandleRMC(decoder, "GP", record); }

  // The records written so far; the output log and the console must agree.
  std::vector<std::string> Records() {
    std::vector<std::string> inLog = CrLfLines(files.Contents(kLogName));
    EXPECT_EQ(inLog, console.Lines());
    return inLog;
  }

  // The six remembered values: latitude, longitude, signal, PLMN, LAC, CID.
  std::vector<std::string> Remembered() const {
    return {log.LastLatitude, log.LastLongitude, log.LastSignal,
            log.LastPLMN,     log.LastLAC,       log.LastCID};
  }

  OutputJournal journal;
  FakeProcess console{&journal};
  FakeClock clock;
  MemoryFileSystem files{&journal};
  TGPSdata decoder;
  TPositionLog log{console, clock};
  FakeMWconnView* mwconn = nullptr;
};

}  // namespace ostrel::testing
