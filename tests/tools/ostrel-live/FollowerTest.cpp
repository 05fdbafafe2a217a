// The log follower and the store behind the page, on real files, without
// HTTP: each file event must leave exactly the log's records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LiveStore.h"
#include "LogFollower.h"
#include "tests/common/TempFolder.h"

namespace ostrel::live {
namespace {

std::string Record(int second, int signal = -80) {
  return "{20.08.18;09:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) +
         ";5251.0000N;00518.0000E;" + std::to_string(signal) + ";26201;4711;1}\r\n";
}

void Write(const std::string& path, const std::string& text, bool append) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << text;
}

std::vector<std::size_t> Lines(const std::vector<map::LogRecord>& records) {
  std::vector<std::size_t> lines;
  for (const auto& r : records) lines.push_back(r.line);
  return lines;
}

TEST(LogFollower, FollowsTheLogThroughWhatHappensToItsFile) {
  test::TempFolder folder;
  const std::string path = folder / "drive.log";
  LogFollower follower(path);

  // Not there yet.
  auto update = follower.Look();
  EXPECT_FALSE(update.exists);
  EXPECT_TRUE(update.records.empty());

  // Made, with a torn last line that is held back until whole.
  Write(path, "Ostrel(UMTS: Test Net)\r\n" + Record(0) + Record(1) + "{20.08.18;09:00:02;52",
        false);
  update = follower.Look();
  EXPECT_TRUE(update.exists);
  ASSERT_TRUE(update.header);
  EXPECT_EQ(update.header->network, map::NetworkType::Umts);
  EXPECT_EQ(Lines(update.records), (std::vector<std::size_t>{2, 3}));
  EXPECT_TRUE(update.records[0].startsRun);
  EXPECT_EQ(follower.Look().records.size(), 0u);
  Write(path, "51.0000N;00518.0000E;-90;26201;4711;1}\r\n", true);
  update = follower.Look();
  ASSERT_EQ(Lines(update.records), (std::vector<std::size_t>{4}));
  EXPECT_EQ(update.records[0].signalDbm, -90);
  EXPECT_FALSE(update.reset);

  // A run appended with -append: no header, its clock starts earlier.
  Write(path, Record(0) + Record(1), true);
  update = follower.Look();
  ASSERT_EQ(Lines(update.records), (std::vector<std::size_t>{5, 6}));
  EXPECT_TRUE(update.records[0].startsRun);
  EXPECT_FALSE(update.records[1].startsRun);

  // Replaced by another drive, longer than what was read: the first bytes
  // tell it apart.
  std::string other = "Ostrel(GPRS: Other)\r\n";
  for (int s = 10; s < 20; ++s) other += Record(s);
  Write(folder / "new.log", other, false);
  std::filesystem::rename(folder / "new.log", path);
  update = follower.Look();
  EXPECT_TRUE(update.reset);
  ASSERT_TRUE(update.header);
  EXPECT_EQ(update.header->network, map::NetworkType::Gprs);
  EXPECT_EQ(update.records.size(), 10u);
  EXPECT_EQ(update.records.front().line, 2u);

  // Truncated in place and written anew, shorter.
  Write(path, Record(30), false);
  update = follower.Look();
  EXPECT_TRUE(update.reset);
  EXPECT_EQ(Lines(update.records), (std::vector<std::size_t>{1}));

  // Away for a moment and back as it was: nothing read again.
  std::filesystem::rename(path, folder / "aside.log");
  EXPECT_FALSE(follower.Look().exists);
  std::filesystem::rename(folder / "aside.log", path);
  update = follower.Look();
  EXPECT_TRUE(update.exists);
  EXPECT_FALSE(update.reset);
  EXPECT_TRUE(update.records.empty());
}

TEST(LogFollower, SkipsAnOverlongLineWithoutHoldingIt) {
  test::TempFolder folder;
  const std::string path = folder / "long.log";
  LogFollower follower(path);
  Write(path, std::string(200 * 1024, 'x'), false);
  follower.Look();
  Write(path, "\n" + Record(1), true);
  const auto update = follower.Look();
  EXPECT_EQ(Lines(update.records), (std::vector<std::size_t>{2}));
  EXPECT_EQ(follower.SkippedLines(), 1u);
}

// A store holding at most 100 records: thinning keeps it bounded, keeps the
// newest half whole and what the page marks, and sends a reader from the
// thinned part back to the start.
TEST(LiveStore, StaysBoundedAndTellsAReaderWhereToGoOn) {
  LiveStore store(std::nullopt, 10, 100);
  const auto now = Clock::now();
  FollowUpdate update;
  update.exists = true;
  for (int i = 0; i < 500; ++i) {
    map::LogRecord r;
    r.line = static_cast<std::size_t>(i + 1);
    r.columns = 8;
    r.signalDbm = i == 250 ? -120 : -80;  // a dead spot begins at line 251
    r.plmn = "26201";
    r.lac = "1";
    r.cid = std::to_string(i / 100);  // a new cell every 100 records
    r.startsRun = i == 0;
    r.time = map::UtcTime{2018, 8, 20, 9, 0, 0};
    r.seconds = 1534755600 + i;
    update.records.push_back(r);
  }
  store.Apply(update, 0, now);
  EXPECT_LE(store.HeldRecords(), 100u);
  EXPECT_EQ(store.Status(now).records, 500u);

  const auto all = store.After(std::nullopt, 1000);
  EXPECT_TRUE(all.reset);
  ASSERT_FALSE(all.records.empty());
  EXPECT_EQ(all.records.back().seq, 500u);
  std::vector<std::uint32_t> lines;
  for (const auto& r : all.records) lines.push_back(r.line);
  for (std::uint32_t kept : {1u, 101u, 201u, 251u, 301u, 401u, 500u}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), kept), lines.end()) << kept;
  }

  // Caught up from the last record held: nothing new, no reset.
  const auto next = store.After(StreamPosition{all.generation, 500}, 1000);
  EXPECT_FALSE(next.reset);
  EXPECT_TRUE(next.records.empty());
  // From a record that was thinned away, or another generation: from the start.
  EXPECT_TRUE(store.After(StreamPosition{all.generation, 2}, 1000).reset);
  EXPECT_TRUE(store.After(StreamPosition{all.generation + 1, 500}, 1000).reset);
  // From the newest part: exactly what follows.
  const auto tail = store.After(StreamPosition{all.generation, 490}, 1000);
  EXPECT_FALSE(tail.reset);
  ASSERT_EQ(tail.records.size(), 10u);
  EXPECT_EQ(tail.records.front().seq, 491u);
}

TEST(LiveStore, AlarmsFollowTheRecords) {
  LiveStore store(std::nullopt, 5);
  const auto start = Clock::now();
  FollowUpdate update;
  update.exists = true;
  update.grew = true;
  update.bytesRead = 100;
  update.header = map::LogHeader{map::NetworkType::Umts, "Test Net"};
  for (int i = 0; i < 3; ++i) {
    map::LogRecord r;
    r.line = static_cast<std::size_t>(i + 2);
    r.columns = 8;
    r.signalDbm = i == 2 ? 0 : -80;  // no service at the end
    r.plmn = "26201";
    r.lac = "1";
    r.cid = i == 0 ? "1" : "2";
    r.latitude = 52.5 + i * 0.001;  // some 111 m a second: 400 km/h
    r.longitude = 13.4;
    r.time = map::UtcTime{2018, 8, 20, 9, 0, i};
    r.seconds = 1534755600 + i;
    update.records.push_back(r);
  }
  store.Apply(update, 0, start);
  auto status = store.Status(start + std::chrono::seconds(1));
  EXPECT_EQ(status.technology, "UMTS");
  EXPECT_EQ(status.cell, "26201/1/2");
  EXPECT_EQ(status.cellChanges, 1u);
  EXPECT_EQ(status.deadSpots, 1u);
  EXPECT_TRUE(status.inDeadSpot);
  ASSERT_TRUE(status.speedKmh);
  EXPECT_NEAR(*status.speedKmh, 400, 5);
  EXPECT_FALSE(status.noFix);
  EXPECT_FALSE(status.notWriting);
  // Stale once nothing came for the stale time; radio values frozen for
  // three of them while moving.
  status = store.Status(start + std::chrono::seconds(16));
  EXPECT_TRUE(status.noFix);
  EXPECT_TRUE(status.notWriting);
  EXPECT_TRUE(status.radioFrozen);
  // The log gone: not written, whatever the times.
  store.Apply(FollowUpdate{}, 0, start + std::chrono::seconds(2));
  EXPECT_TRUE(store.Status(start + std::chrono::seconds(2)).notWriting);
}

}  // namespace
}  // namespace ostrel::live
