#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "DateTime.h"
#include "LogReader.h"
#include "MapWriter.h"
#include "NewFile.h"
#include "PartFile.h"
#include "tests/common/TempFolder.h"

namespace ostrel::test {
namespace {

using namespace ostrel::map;
namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A symbolic link, where the system lets this user make one (Windows may
// not); false when it does not.
bool Link(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
}

TEST(NewFileTest, NothingThatIsThereIsOpenedOrFollowed) {
  TempFolder folder;
  const fs::path victim = folder / "victim.txt";
  std::ofstream(victim, std::ios::binary) << "keep me\n";

  std::error_code error;
  NewFile file = NewFile::Create(victim, error);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(error, std::errc::file_exists);

  const fs::path link = folder / "link.part";
  const fs::path dangling = folder / "dangling.part";
  if (Link(victim, link) && Link(folder / "made-through-the-link", dangling)) {
    file = NewFile::Create(link, error);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error, std::errc::file_exists);
    file = NewFile::Create(dangling, error);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_FALSE(fs::exists(folder / "made-through-the-link"));
  }
  EXPECT_EQ(ReadWholeFile(victim), "keep me\n");

  file = NewFile::Create(folder / "new.part", error);
  ASSERT_TRUE(file.IsOpen()) << error.message();
  EXPECT_TRUE(file.Write("made\n", 5));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadWholeFile(folder / "new.part"), "made\n");

  file = NewFile::Create(folder / "no/such/folder/x.part", error);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(error);
  EXPECT_NE(error, std::errc::file_exists);
}

// Someone who may write to the output's folder has put a link where the
// temporary will be made, at the moment it is made (the random part is fixed
// here to stand for a name he learnt or guessed).
TEST(PartFileTest, ANameTakenByALinkOrFileIsPassedOverAndNothingStaysBehind) {
  TempFolder folder;
  const fs::path victim = folder / "victim.txt";
  std::ofstream(victim, std::ios::binary) << "keep me\n";
  const fs::path target = folder / "map.csv";
  const fs::path first = folder / "map.csv.000000000001.part";
  const fs::path second = folder / "map.csv.000000000002.part";
  if (!Link(victim, first)) std::ofstream(first, std::ios::binary) << "keep me too\n";

  std::vector<std::uint64_t> draws = {1, 2};
  std::size_t drawn = 0;
  std::error_code error;
  auto part = PartFile::Create(target, error, [&] { return draws.at(drawn++); });
  ASSERT_TRUE(part) << error.message();
  EXPECT_EQ(part->Path(), second);
  part->Stream() << "time,latitude\r\n";
  ASSERT_TRUE(part->Close());
  part->Commit(error);
  ASSERT_FALSE(error) << error.message();
  part.reset();

  EXPECT_EQ(ReadWholeFile(target), "time,latitude\r\n");
  EXPECT_EQ(ReadWholeFile(victim), "keep me\n");
  // What the other user put there is his; nothing of this run's is left.
  EXPECT_EQ(Names(folder.Path()),
            (std::vector<std::string>{"map.csv", "map.csv.000000000001.part", "victim.txt"}));
}

TEST(PartFileTest, WithoutCommitTheTemporaryGoesAndTheTargetStays) {
  TempFolder folder;
  const fs::path target = folder / "map.kml";
  std::ofstream(target, std::ios::binary) << "earlier map\n";
  std::error_code error;
  {
    auto part = PartFile::Create(target, error);
    ASSERT_TRUE(part) << error.message();
    part->Stream() << "half a map";
    // Random names: a second one at once is another.
    auto other = PartFile::Create(target, error);
    ASSERT_TRUE(other);
    EXPECT_NE(other->Path(), part->Path());
    EXPECT_EQ(other->Path().parent_path(), target.parent_path());
  }
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"map.kml"});
  EXPECT_EQ(ReadWholeFile(target), "earlier map\n");

  // Every name taken: no file, and the fault says so.
  std::ofstream(folder / "map.kml.000000000007.part", std::ios::binary) << "taken\n";
  EXPECT_FALSE(PartFile::Create(target, error, [] { return std::uint64_t{7}; }));
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_EQ(ReadWholeFile(folder / "map.kml.000000000007.part"), "taken\n");
}

// SQLite looks for a journal (and a write-ahead log) beside the file it
// writes. Another user who learnt the temporary's name has put folders of
// those names beside it, which SQLite can neither read nor remove. The
// GeoPackage is written in a folder of the run's own all the same, where no
// one else can put anything, and nothing of the run is left.
TEST(PartFileTest, AGeoPackageIsWrittenWhereNoOneCanPutItsJournal) {
  if (!GeoPackageAvailable()) GTEST_SKIP() << "built without SQLite";
  TempFolder folder;
  const fs::path target = folder / "drive.gpkg";
  for (std::string_view side : {"-journal", "-wal", "-shm"}) {
    fs::create_directory(folder / ("drive.gpkg.000000000001.part" + std::string(side)));
  }
  std::error_code error;
  auto part = PartFile::Create(
      target, error, [] { return std::uint64_t{1}; }, PartFile::Place::PrivateFolder);
  ASSERT_TRUE(part) << error.message();
  EXPECT_EQ(part->Path(), fs::path(folder / "drive.gpkg.000000000001.part") / "drive.gpkg");
#ifndef _WIN32
  EXPECT_EQ(fs::status(part->Path().parent_path()).permissions(), fs::perms::owner_all);
#endif
  {
    std::string why;
    const LogRecord record =
        LogReader::ParseRecord("{17.05.24;08:00:00;4800.000N;01100.000E;-80}", why).value();
    auto writer = MakeGeoPackageWriter(part->Path().string());
    writer->Write({record, SignalClass::Excellent, 1, "a.log", IsoText(*record.time), "", "", ""});
    writer->Finish(Summary(SummaryOptions{}));
  }
  ASSERT_TRUE(part->Close());
  part->Commit(error);
  ASSERT_FALSE(error) << error.message();
  part.reset();
  EXPECT_TRUE(ReadWholeFile(target).starts_with(std::string("SQLite format 3\0", 16)));
  EXPECT_EQ(Names(folder.Path()),
            (std::vector<std::string>{"drive.gpkg", "drive.gpkg.000000000001.part-journal",
                                      "drive.gpkg.000000000001.part-shm",
                                      "drive.gpkg.000000000001.part-wal"}));
}

}  // namespace
}  // namespace ostrel::test
