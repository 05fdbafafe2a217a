#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "PositionLogFixture.h"
#include "common/IoError.h"

namespace ostrel::test {
namespace {

using namespace std::string_view_literals;
using Strings = std::vector<std::string>;

TEST_F(PositionLogTest, WorkedExampleInEachMode) {
  struct Case {
    Options options;
    std::string line;
  };
  const Case cases[] = {
      {{.GPSOnly = true}, "{23.03.94;12:35:19;4807.038N;01131.000E}"},
      {{}, "{23.03.94;12:35:19;4807.038N;01131.000E;-85}"},
      {{.Network = true}, "{23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;4711;12345}"},
      {{.GPSOnly = true, .Network = true}, "{23.03.94;12:35:19;4807.038N;01131.000E}"},
  };
  for (const Case& c : cases) {
    Restart(c.options);
    const int readsBefore = mwconn->Reads();

    Deliver(ExampleSentence());

    // On disk before the file is closed: every record is flushed at once.
    EXPECT_EQ(files.Contents(kLogName), c.line + "\r\n");
    EXPECT_EQ(Shown(), Strings{c.line});
    if (c.options.GPSOnly) {
      EXPECT_EQ(mwconn->Reads(), readsBefore) << "MWconn is not touched with -gpsonly";
      EXPECT_EQ(Remembered(), (Strings{"4807.038N", "01131.000E", "", "", "", ""}));
    } else {
      // The cell texts are remembered also when the record does not show them.
      EXPECT_EQ(Remembered(),
                (Strings{"4807.038N", "01131.000E", "-85", "26201", "4711", "12345"}));
    }
  }
}

// After the worked example has been written, one more sentence arrives.
TEST_F(PositionLogTest, WhatCountsAsAChange) {
  using Change = std::function<void(TRMCdata&, FakeMWconnView&)>;
  struct Case {
    std::string_view name;
    Options options;
    Change change;
    std::string expected;  // empty: nothing is written
  };
  const Change timeOnly = [](TRMCdata& r, FakeMWconnView&) { r.UTCTime = "123520"; };
  const Change signal = [](TRMCdata& r, FakeMWconnView& m) {
    r.UTCTime = "123520";
    m.SetSignalStrength(-87);
  };
  const Change cid = [](TRMCdata&, FakeMWconnView& m) { m.SetCID("12346"); };
  const Case cases[] = {
      {"time alone", {}, timeOnly, ""},
      {"time alone, -network", {.Network = true}, timeOnly, ""},
      {"date alone", {}, [](TRMCdata& r, FakeMWconnView&) { r.Date = "240394"; }, ""},
      {"time alone, -logalways",
       {.LogAlways = true},
       timeOnly,
       "{23.03.94;12:35:20;4807.038N;01131.000E;-85}"},
      {"nothing, -logalways -gpsonly",
       {.GPSOnly = true, .LogAlways = true},
       {},
       "{23.03.94;12:35:19;4807.038N;01131.000E}"},
      {"signal", {}, signal, "{23.03.94;12:35:20;4807.038N;01131.000E;-87}"},
      {"signal, -gpsonly", {.GPSOnly = true}, signal, ""},
      {"CID alone, -network",
       {.Network = true},
       cid,
       "{23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;4711;12346}"},
      {"CID alone", {}, cid, ""},
      {"CID alone, -gpsonly -network", {.GPSOnly = true, .Network = true}, cid, ""},
      {"LAC alone, -network",
       {.Network = true},
       [](TRMCdata&, FakeMWconnView& m) { m.SetLAC("4712"); },
       "{23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;4712;12345}"},
      {"PLMN case alone, -network",
       {.Network = true},
       [](TRMCdata&, FakeMWconnView& m) { m.SetPLMN("2620a"); },
       "{23.03.94;12:35:19;4807.038N;01131.000E;-85;2620a;4711;12345}"},
      {"latitude, -gpsonly",
       {.GPSOnly = true},
       [](TRMCdata& r, FakeMWconnView&) { r.Latitude = "4807.039"; },
       "{23.03.94;12:35:19;4807.039N;01131.000E}"},
      {"hemisphere alone",
       {},
       [](TRMCdata& r, FakeMWconnView&) { r.EastWest = "W"; },
       "{23.03.94;12:35:19;4807.038N;01131.000W;-85}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(c.options);
    TRMCdata sentence = ExampleSentence();
    Deliver(sentence);
    if (c.change) c.change(sentence, *mwconn);
    Deliver(sentence);

    const Strings records = Records();
    ASSERT_EQ(records.size(), c.expected.empty() ? 1u : 2u);
    if (!c.expected.empty()) {
      EXPECT_EQ(records[1], c.expected);
    }
  }
}

// Without -network the cell texts take no part in the change test, but they
// are still read and remembered with every record that is written.
TEST_F(PositionLogTest, CellTextsAreRememberedWithTheNextRecordWithoutNetwork) {
  Deliver(ExampleSentence());
  mwconn->SetCID("99999");
  Deliver(ExampleSentence());
  EXPECT_EQ(handler->Recorder.LastCID(), "12345");
  mwconn->SetSignalStrength(-90);
  Deliver(ExampleSentence());
  EXPECT_EQ(handler->Recorder.LastCID(), "99999");
  EXPECT_EQ(Records().size(), 2u);

  // The remembered texts are compared once -network is on.
  handler->Network = true;
  Deliver(ExampleSentence());
  EXPECT_EQ(Records().size(), 2u);
}

// MWconn's record can shrink or go under us (POSIX): a record that cannot
// read its fields says "no signal" rather than repeat the values read last,
// and the next read takes the new ones.
TEST_F(PositionLogTest, UnreadableMWconnRecordGivesNoRadioValues) {
  Use({.Network = true});
  Deliver(ExampleSentence());
  mwconn->SetSignalStrength(-60);
  mwconn->SetCID("55555");
  mwconn->FailReads(true);
  TRMCdata moved = ExampleSentence();
  moved.Longitude = "01131.001";
  Deliver(moved);
  mwconn->FailReads(false);
  Deliver(moved);
  EXPECT_EQ(Records(), (Strings{"{23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;4711;12345}",
                                "{23.03.94;12:35:19;4807.038N;01131.001E;0;;;}",
                                "{23.03.94;12:35:19;4807.038N;01131.001E;-60;26201;4711;55555}"}));
}

TEST_F(PositionLogTest, InvalidStatusWritesNothingAndChangesNothing) {
  Deliver(ExampleSentence());
  const Strings remembered = Remembered();
  mwconn->SetSignalStrength(-99);
  for (bool logAlways : {false, true}) {
    handler->LogAlways = logAlways;
    for (std::string_view status : {"V"sv, ""sv, "a"sv, "aA"sv}) {
      TRMCdata sentence = ExampleSentence();
      sentence.Status = status;
      sentence.Latitude = "0000.000";
      const int reads = mwconn->Reads();
      Deliver(sentence);
      EXPECT_EQ(mwconn->Reads(), reads) << "status \"" << status << "\"";
    }
  }
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_EQ(Remembered(), remembered);
  EXPECT_FALSE(handler->Busy);
}

TEST_F(PositionLogTest, ShortDateAndTimeTextsGiveShortColumns) {
  handler->LogAlways = true;
  struct Case {
    std::string_view date, time, line;
  };
  const Case cases[] = {
      {"", "", "{..;::;4807.038N;01131.000E;-85}"},
      {"2303", "1235", "{23.03.;12:35:;4807.038N;01131.000E;-85}"},
      {"2303941", "123519.999", "{23.03.94;12:35:19;4807.038N;01131.000E;-85}"},
  };
  for (const Case& c : cases) {
    TRMCdata sentence = ExampleSentence();
    sentence.Date = c.date;
    sentence.UTCTime = c.time;
    Deliver(sentence);
    EXPECT_EQ(Shown().back(), c.line);
  }
}

TEST_F(PositionLogTest, GPSOnlyWithNetworkNeitherReadsNorComparesRadioData) {
  Use({.GPSOnly = true, .Network = true});
  Deliver(ExampleSentence());
  mwconn->SetSignalStrength(-60);
  mwconn->SetCID("55555");
  Deliver(ExampleSentence());
  TRMCdata moved = ExampleSentence();
  moved.Longitude = "01131.001";
  Deliver(moved);

  EXPECT_EQ(Records(), (Strings{"{23.03.94;12:35:19;4807.038N;01131.000E}",
                                "{23.03.94;12:35:19;4807.038N;01131.001E}"}));
  EXPECT_EQ(mwconn->Reads(), 0);
  EXPECT_EQ(Remembered(), (Strings{"4807.038N", "01131.001E", "", "", "", ""}));
}

// A receiver without a fix may still say "A" with empty position fields.
TEST_F(PositionLogTest, EmptyPositionWithGPSOnlyMatchesTheEmptyStart) {
  TRMCdata empty = ExampleSentence();
  empty.Latitude = empty.NorthSouth = empty.Longitude = empty.EastWest = "";

  Use({.GPSOnly = true});
  Deliver(empty);
  EXPECT_TRUE(Records().empty());
  Deliver(ExampleSentence());
  Deliver(empty);  // now a change
  EXPECT_EQ(Records().back(), "{23.03.94;12:35:19;;}");

  // With MWconn the signal column is never empty, so the very first one counts.
  Restart({});
  Deliver(empty);
  EXPECT_EQ(Records(), Strings{"{23.03.94;12:35:19;;;-85}"});
}

TEST_F(PositionLogTest, MWconnTextsAreCutAtNulOrWidthAndTrimmed) {
  Use({.Network = true, .LogAlways = true});
  struct Case {
    std::string_view name, plmn, lac, cid, columns;
  };
  const Case cases[] = {
      {"plain", "26201", "4711", "12345", ";26201;4711;12345}"},
      {"no NUL: full width", "2620199", "47110", "12345", ";2620199;47110;12345}"},
      // Three-digit octal escapes, so that a digit after one stays a digit.
      {"beginning with NUL", "\00026201"sv, "\0004711"sv, "\000123"sv, ";;;}"},
      {"NUL inside", "262\00001"sv, "47\00011"sv, "1\000234"sv, ";262;47;1}"},
      {"blanks and controls around", " \t26201", "\00147 ", "\03712\r\n", ";26201;47;12}"},
      {"only blanks", "       ", "\t\t", " ", ";;;}"},
      {"inner blank and high bytes kept, inner DEL masked", "26 201", "\1774711", "a\200b",
       ";26 201;?4711;a\200b}"},
  };
  for (const Case& c : cases) {
    mwconn->SetPLMN(c.plmn);
    mwconn->SetLAC(c.lac);
    mwconn->SetCID(c.cid);
    // The byte after the CID field belongs to MWconn; it must not leak into
    // a CID that fills its width.
    mwconn->SetByte(203, 'X');
    Deliver(ExampleSentence());
    EXPECT_EQ(Shown().back(),
              "{23.03.94;12:35:19;4807.038N;01131.000E;-85" + std::string(c.columns))
        << c.name;
  }
}

TEST_F(PositionLogTest, SignalStrengthIsWrittenInFullWithItsSign) {
  handler->LogAlways = true;
  for (std::int16_t dBm : {0, -1, -32768, 32767, 85}) {
    mwconn->SetSignalStrength(dBm);
    Deliver(ExampleSentence());
    EXPECT_EQ(Shown().back(),
              "{23.03.94;12:35:19;4807.038N;01131.000E;" + std::to_string(dBm) + "}");
    EXPECT_EQ(handler->Recorder.LastSignal(), std::to_string(dBm));
  }
}

TEST_F(PositionLogTest, NothingHappensBeforeRunOrAfterAStopRequest) {
  handler->LogAlways = true;
  struct Case {
    bool running, stopRequested;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}, Case{false, true}}) {
    handler->Running = c.running;
    handler->StopRequested = c.stopRequested;
    Deliver(ExampleSentence());
    EXPECT_FALSE(handler->Busy);
  }
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(mwconn->Reads(), 0);
  EXPECT_EQ(Remembered(), Strings(6));
}

// Column n (from 0) of a record line.
std::string Column(std::string_view line, int n) {
  line.remove_prefix(1);
  line.remove_suffix(1);
  for (; n > 0; --n) line.remove_prefix(line.find(';') + 1);
  return std::string(line.substr(0, line.find(';')));
}

bool LockIsFree(std::mutex& lock) {
  return std::async(std::launch::async,
                    [&lock] {
                      if (!lock.try_lock()) return false;
                      lock.unlock();
                      return true;
                    })
      .get();
}

TEST_F(PositionLogTest, BusyAndTheLockCoverTheLogWrite) {
  bool busyWhileWriting = false;
  bool lockHeldWhileWriting = false;
  logFiles.BeforeWrite = [&](std::string_view) {
    busyWhileWriting = handler->Busy;
    lockHeldWhileWriting = !LockIsFree(handler->Recorder.RecordLock());
  };
  Deliver(ExampleSentence());
  EXPECT_TRUE(busyWhileWriting);
  EXPECT_TRUE(lockHeldWhileWriting);
  EXPECT_FALSE(handler->Busy);
  EXPECT_TRUE(LockIsFree(handler->Recorder.RecordLock()));
}

// A console that takes no lines (Ctrl+S, a pipe nobody reads) holds up
// neither the output log, the GPS-log nor the record lock; once it takes
// lines again it shows the records in the order of the log.
TEST_F(PositionLogTest, ABlockedConsoleHoldsUpNeitherTheLogsNorTheLock) {
  const std::thread::id deliverer = std::this_thread::get_id();
  std::atomic<bool> writtenByTheDeliverer{false};
  std::promise<void> resume;
  std::shared_future<void> resumed = resume.get_future().share();
  console.BeforeWrite = [&](std::string_view) {
    // Written on the thread that delivers the lines, a blocked console would
    // hold up the logs: that is the fault, and it must not hang the test.
    if (std::this_thread::get_id() == deliverer) {
      writtenByTheDeliverer = true;
      return;
    }
    resumed.wait();
  };
  handler->LogAlways = true;
  constexpr int kRecords = 50;
  Strings expected;
  for (int i = 0; i < kRecords; ++i) {
    TRMCdata sentence = ExampleSentence();
    const std::string time = "1235" + std::to_string(10 + i);
    sentence.UTCTime = time;
    handler->HandleReceive(decoder, "$GPRMC," + time);
    Deliver(sentence);
    expected.push_back("{23.03.94;12:35:" + std::to_string(10 + i).substr(0, 2) +
                       ";4807.038N;01131.000E;-85}");
  }
  handler->HandleChecksumError(decoder, "$GPTXT,bad*00");

  // Every record and received line is in the logs while the console is held.
  EXPECT_FALSE(writtenByTheDeliverer);
  EXPECT_EQ(CrLfLines(files.Contents(kLogName)), expected);
  EXPECT_EQ(CrLfLines(files.Contents(kGPSLogName)).size(), static_cast<std::size_t>(kRecords));
  EXPECT_FALSE(handler->Busy);
  EXPECT_TRUE(LockIsFree(handler->Recorder.RecordLock()));

  resume.set_value();
  expected.push_back("    $GPTXT,bad*00");
  EXPECT_EQ(Shown(), expected);
}

// The log is the record: a failed log write leaves the remembered values as
// they were, so the same values count as a change again, and the console
// does not show a record that the log does not hold.
TEST_F(PositionLogTest, FailedLogWriteKeepsTheRememberedValues) {
  Restart({.Network = true});
  Deliver(ExampleSentence());
  const Strings remembered = Remembered();

  mwconn->SetSignalStrength(-70);
  mwconn->SetCID("777");
  files.FailWrites(kLogName, true);
  EXPECT_THROW(Deliver(ExampleSentence()), IoError);

  EXPECT_EQ(Remembered(), remembered);
  EXPECT_FALSE(handler->Busy);
  EXPECT_TRUE(LockIsFree(handler->Recorder.RecordLock()));
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_EQ(CrLfLines(files.Contents(kLogName)).size(), 1u);

  // Once the log works again, the same values still count as a change.
  files.FailWrites(kLogName, false);
  Deliver(ExampleSentence());
  EXPECT_EQ(Records().back(), "{23.03.94;12:35:19;4807.038N;01131.000E;-70;26201;4711;777}");
  EXPECT_EQ(handler->Recorder.LastCID(), "777");
}

// A console that fails (standard output closed, its reader gone) ends the
// console's output, with one line on standard error; recording goes on,
// and the record that met the failure counts as written.
TEST_F(PositionLogTest, AFailingConsoleEndsOnlyTheConsole) {
  Use({.Network = true});
  Deliver(ExampleSentence());
  ASSERT_EQ(Shown().size(), 1u);

  console.FailWrites = true;
  mwconn->SetCID("777");
  EXPECT_NO_THROW(Deliver(ExampleSentence()));
  EXPECT_EQ(handler->Recorder.LastCID(), "777");
  EXPECT_EQ(Shown().size(), 1u);
  TRMCdata moved = ExampleSentence();
  moved.Latitude = "4807.039";
  console.FailWrites = false;  // what has failed stays failed
  EXPECT_NO_THROW(Deliver(moved));
  EXPECT_NO_THROW(handler->HandleChecksumError(decoder, "$GPTXT,bad*00"));

  EXPECT_EQ(CrLfLines(files.Contents(kLogName)),
            (Strings{"{23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;4711;12345}",
                     "{23.03.94;12:35:19;4807.038N;01131.000E;-85;26201;4711;777}",
                     "{23.03.94;12:35:19;4807.039N;01131.000E;-85;26201;4711;777}"}));
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_THAT(console.ErrorLines(),
              ::testing::ElementsAre(::testing::HasSubstr("console write refused")));
  EXPECT_EQ(handler->Recorder.Console().Failure(), "console write refused");
}

// Two delivering threads send the same alternating positions. Each record's
// change test, line and update must be one step: then no record repeats the
// one before it, and while a record is written the remembered values are those
// of the record written before it.
TEST_F(PositionLogTest, RecordsFromTwoThreadsDoNotInterleave) {
  std::atomic<int> writersInside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> staleUpdates{0};
  std::string previousLatitude;  // touched only by the writing thread
  logFiles.BeforeWrite = [&](std::string_view line) {
    if (++writersInside != 1) ++overlaps;
    // The record about to be written was tested against the last one written,
    // and the values remembered are still that one's.
    const std::string latitude = Column(line, 2);
    if (handler->Recorder.LastLatitude() != previousLatitude || latitude == previousLatitude)
      ++staleUpdates;
    // A slow disk widens the window in which another record could slip in.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    previousLatitude = latitude;
    --writersInside;
  };
  constexpr int kSentencesPerThread = 300;
  auto deliver = [this](int offset) {
    for (int i = 0; i < kSentencesPerThread; ++i) {
      TRMCdata sentence = ExampleSentence();
      sentence.Latitude = (i + offset) % 2 == 0 ? "4807.038" : "4807.039";
      Deliver(sentence);
    }
  };
  std::thread first(deliver, 0);
  std::thread second(deliver, 1);
  first.join();
  second.join();

  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(staleUpdates, 0);
  EXPECT_FALSE(handler->Busy);
  const Strings records = Records();
  ASSERT_FALSE(records.empty());
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_NE(records[i], records[i - 1]) << "record " << i << " repeats the one before";
  }
  EXPECT_EQ(Column(records.back(), 2), handler->Recorder.LastLatitude());
}

}  // namespace
}  // namespace ostrel::test
