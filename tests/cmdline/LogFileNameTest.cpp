#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cmdline/LogFileName.h"
#include "tests/common/Doubles.h"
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
  EXPECT_FALSE(EnsureFileFolder(files, "/locked/logs/x.log"));
  EXPECT_EQ(files.Created, std::vector<std::string>{"/locked"});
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

}  // namespace
}  // namespace ostrel
