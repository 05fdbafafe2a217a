#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "cmdline/LogFileName.h"
#include "platform/Platform.h"
#include "tests/common/FakeClock.h"
#include "tests/common/FakeFiles.h"
#include "tests/common/TempFolder.h"

namespace ostrel {
namespace {

TEST(LogFileName, ZeroPadFillsToTheMinimumWidthOnly) {
  EXPECT_EQ(ZeroPad(5, 3), "005");
  EXPECT_EQ(ZeroPad(31, 2), "31");
  EXPECT_EQ(ZeroPad(2009, 2), "2009");
  EXPECT_EQ(ZeroPad(0, 2), "00");
  EXPECT_EQ(ZeroPad(123, 0), "123");
}

TEST(LogFileName, StampHasFixedWidthFields) {
  EXPECT_EQ(LogFileStamp(platform::LocalDateTime{2009, 3, 31, 14, 25, 30, 123}),
            "31032009_142530123");
  EXPECT_EQ(LogFileStamp(platform::LocalDateTime{2010, 1, 2, 3, 4, 5, 5}), "02012010_030405005");
  EXPECT_EQ(LogFileStamp(test::FakeClock(platform::LocalDateTime{2026, 12, 9, 0, 0, 0, 0})),
            "09122026_000000000");
}

TEST(LogFileName, EnsureFileFolderWithoutFolderPartTouchesNothing) {
  for (const char* separators : {"/", "\\:"}) {
    test::FakeFileSystem files(separators);
    EXPECT_TRUE(EnsureFileFolder(files, "gps.log"));
    EXPECT_EQ(files.Queries, 0);
    EXPECT_TRUE(files.Created.empty());
  }
}

TEST(LogFileName, EnsureFileFolderCreatesMissingParentsInOrder) {
  test::FakeFileSystem files("\\:");
  files.Folders = {"C:", "C:\\a"};
  EXPECT_TRUE(EnsureFileFolder(files, "C:\\a\\b\\c\\x.log"));
  EXPECT_EQ(files.Created, (std::vector<std::string>{"C:\\a\\b", "C:\\a\\b\\c"}));

  // A drive never becomes a folder of its own, with or without a delimiter.
  test::FakeFileSystem drive("\\:");
  drive.Folders = {"D:"};
  EXPECT_TRUE(EnsureFileFolder(drive, "D:logs\\x.log"));
  EXPECT_EQ(drive.Created, (std::vector<std::string>{"D:logs"}));
}

TEST(LogFileName, EnsureFileFolderReportsAFolderThatCannotBeMade) {
  test::FakeFileSystem files("/");
  files.Folders = {"/"};
  files.Unwritable = {"/locked"};
  platform::Failure why;
  EXPECT_FALSE(EnsureFileFolder(files, "/locked/logs/x.log", &why));
  EXPECT_EQ(files.Created, std::vector<std::string>{"/locked"});
  EXPECT_EQ(why.Path, "/locked");  // the folder that failed, not the file's
}

// Folders that this process may write in, and the user's data folder.
class UserFolders : public test::FakeFileSystem {
 public:
  using FakeFileSystem::FakeFileSystem;
  bool CanWriteIn(std::string_view folder) const override { return Writable.contains(folder); }
  std::optional<std::string> UserDataFolder() const override { return UserData; }

  std::set<std::string, std::less<>> Writable;
  std::optional<std::string> UserData;
};

TEST(LogFileName, DefaultLogFolderIsBesideTheProgramUnlessItCannotBeWritten) {
  struct Case {
    const char* Name;
    std::string Separators;
    std::set<std::string, std::less<>> Folders;
    std::set<std::string, std::less<>> Writable;
    std::optional<std::string> UserData;
    std::string Expected;
  };
  const Case cases[] = {
      {"writable program folder",
       "/",
       {},
       {"/opt/ostrel/"},
       "/home/u/.local/share",
       "/opt/ostrel/logs/"},
      {"installed program",
       "/",
       {},
       {},
       "/home/u/.local/share",
       "/home/u/.local/share/ostrel/logs/"},
      {"data folder ending in a slash", "/", {}, {}, "/data/", "/data/ostrel/logs/"},
      {"logs there and writable",
       "/",
       {"/opt/ostrel/logs"},
       {"/opt/ostrel/logs"},
       "/data",
       "/opt/ostrel/logs/"},
      {"logs there but not writable",
       "/",
       {"/opt/ostrel/logs"},
       {"/opt/ostrel/"},
       "/data",
       "/data/ostrel/logs/"},
      {"no data folder of the user's (Windows)",
       "\\:",
       {},
       {},
       std::nullopt,
       "C:\\Programs\\Ostrel\\logs\\"},
  };
  for (const Case& c : cases) {
    UserFolders files(c.Separators);
    files.Folders = c.Folders;
    files.Writable = c.Writable;
    files.UserData = c.UserData;
    const std::string program =
        c.Separators == "/" ? "/opt/ostrel/ostrel" : "C:\\Programs\\Ostrel\\ostrel.exe";
    EXPECT_EQ(DefaultLogFolder(files, program), c.Expected) << c.Name;
  }
}

TEST(LogFileName, EnsureFileFolderOnTheRealFileSystem) {
  test::TempFolder temp;
  platform::FileSystem& files = platform::Native().files;
  const std::string nested = temp / "a/b/c/x.log";
  EXPECT_TRUE(EnsureFileFolder(files, nested));
  EXPECT_TRUE(std::filesystem::is_directory(temp.Path() / "a" / "b" / "c"));
  EXPECT_FALSE(std::filesystem::exists(temp.Path() / "a" / "b" / "c" / "x.log"));
  // Existing folders are fine; a file in the way is not.
  EXPECT_TRUE(EnsureFileFolder(files, nested));
  std::ofstream(temp.Path() / "plain.txt") << "x";
  EXPECT_FALSE(EnsureFileFolder(files, temp / "plain.txt/sub/y.log"));
}

// A folder part of a hundred thousand folders: the system refuses so long a
// name, and the outcome is the usual "could not be created", not a crash.
TEST(LogFileName, EnsureFileFolderOfAVeryDeepPathFailsCleanly) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "a/";
  test::TempFolder temp;
  std::ofstream(temp.Path() / "plain.txt") << "x";
  struct Case {
    const char* Name;
    platform::FileSystem* Files;
    std::string Path;
  };
  test::FakeFileSystem limited("/");
  limited.Folders = {"/", "/tmp"};
  limited.MaxPath = 4096;  // as the system's limit of a path
  const Case cases[] = {
      {"double with a path limit", &limited, "/tmp/" + deep + "x.log"},
      {"real folders below a file", &platform::Native().files,
       temp / "plain.txt/" + deep + "x.log"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(EnsureFileFolder(*c.Files, c.Path)) << c.Name;
  }
  // Creation went down as far as the limit lets it, one folder at a time.
  EXPECT_EQ(limited.Created.size(), 2046u);
  // The deepest existing folder was found in a few probes, not one per folder.
  EXPECT_LE(limited.Queries, 40);
}

TEST(LogFileName, NextMillisecondCarriesAsFarAsNeeded) {
  using T = platform::LocalDateTime;
  struct Case {
    T From;
    T To;
  };
  const Case cases[] = {
      {{2009, 3, 31, 14, 25, 30, 123}, {2009, 3, 31, 14, 25, 30, 124}},
      {{2009, 3, 31, 14, 25, 30, 999}, {2009, 3, 31, 14, 25, 31, 0}},
      {{2009, 3, 31, 14, 25, 59, 999}, {2009, 3, 31, 14, 26, 0, 0}},
      {{2009, 3, 31, 14, 59, 59, 999}, {2009, 3, 31, 15, 0, 0, 0}},
      {{2009, 3, 31, 23, 59, 59, 999}, {2009, 4, 1, 0, 0, 0, 0}},
      {{2009, 4, 30, 23, 59, 59, 999}, {2009, 5, 1, 0, 0, 0, 0}},
      {{2009, 2, 28, 23, 59, 59, 999}, {2009, 3, 1, 0, 0, 0, 0}},
      {{2008, 2, 28, 23, 59, 59, 999}, {2008, 2, 29, 0, 0, 0, 0}},
      {{2000, 2, 29, 23, 59, 59, 999}, {2000, 3, 1, 0, 0, 0, 0}},
      {{2100, 2, 28, 23, 59, 59, 999}, {2100, 3, 1, 0, 0, 0, 0}},
      {{2009, 12, 31, 23, 59, 59, 999}, {2010, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogFileStamp(NextMillisecond(c.From)), LogFileStamp(c.To)) << LogFileStamp(c.From);
  }
}

// Two instances that read the same start time: the second one's name gives
// way to the next millisecond instead of emptying the first one's log.
TEST(LogFileName, DefaultNamesOfTheSameMillisecondAreTwoFiles) {
  const platform::LocalDateTime start{2009, 12, 31, 23, 59, 59, 999};
  const test::FakeClock clock(start);  // returns the same time to both
  test::FakeFileSystem files("/");
  files.OpenFiles = true;
  const std::string first = ChooseDefaultLogFileName(files, "/opt/ostrel", clock.Now(), true);
  const std::string second = ChooseDefaultLogFileName(files, "/opt/ostrel", clock.Now(), true);
  EXPECT_EQ(first, "/opt/logs/31122009_235959999.log");
  EXPECT_EQ(second, "/opt/logs/01012010_000000000.log");
  EXPECT_EQ(files.FileNames(), (std::set<std::string, std::less<>>{first, second}));
  // Appending creates nothing and never names a log that is there already.
  EXPECT_EQ(ChooseDefaultLogFileName(files, "/opt/ostrel", clock.Now(), false),
            "/opt/logs/01012010_000000001.log");
  EXPECT_EQ(files.FileNames().size(), 2u);
}

TEST(LogFileName, DefaultNamesOfTheSameMillisecondOnTheRealFileSystem) {
  test::TempFolder temp;
  platform::FileSystem& files = platform::Native().files;
  const std::string executable = temp / "ostrel";
  const platform::LocalDateTime start{2026, 12, 15, 14, 25, 30, 123};
  const std::string first = ChooseDefaultLogFileName(files, executable, start, true);
  std::ofstream(first, std::ios::binary) << "the first instance's header\r\n";
  const std::string second = ChooseDefaultLogFileName(files, executable, start, true);
  EXPECT_EQ(first, temp / "logs/15122026_142530123.log");
  EXPECT_EQ(second, temp / "logs/15122026_142530124.log");
  EXPECT_EQ(test::ReadWholeFile(first), "the first instance's header\r\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(second));
  EXPECT_EQ(std::filesystem::file_size(second), 0u);
}

}  // namespace
}  // namespace ostrel
