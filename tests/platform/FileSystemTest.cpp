#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/IoError.h"
#include "platform/Platform.h"
#include "tests/common/TempFolder.h"

namespace ostrel {
namespace {

using platform::OpenMode;

class FileSystemTest : public ::testing::Test {
 protected:
  platform::FileSystem& files = platform::Native().files;
  test::TempFolder temp;
};

TEST_F(FileSystemTest, CreateEmptiesAndAppendExtends) {
  const std::string path = temp / "log.txt";
  {
    auto file = files.Open(path, OpenMode::Create);
    file->Write("first\r\n");
    file->Close();
  }
  {
    auto file = files.Open(path, OpenMode::Append);
    file->Write("second\r\n");
    file->Close();
  }
  EXPECT_EQ(test::ReadWholeFile(path), "first\r\nsecond\r\n");
  {
    auto file = files.Open(path, OpenMode::Create);
    file->Write("new");
  }  // closed by its destructor
  EXPECT_EQ(test::ReadWholeFile(path), "new");
}

TEST_F(FileSystemTest, WrittenBytesAreVisibleToReadersWhileTheFileIsOpen) {
  const std::string path = temp / "watched.txt";
  auto file = files.Open(path, OpenMode::Create);
  file->Write("line\r\n");
  EXPECT_EQ(test::ReadWholeFile(path), "line\r\n");
  file->Close();
}

TEST_F(FileSystemTest, OpenFailuresNameTheFile) {
  const std::string missing = temp / "missing.txt";
  try {
    files.Open(missing, OpenMode::Append);
    FAIL() << "appending needs an existing file";
  } catch (const IoError& error) {
    EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_THROW(files.Open(temp / "no/such/folder.txt", OpenMode::Create), IoError);
  EXPECT_THROW(files.Open(temp.Path().string(), OpenMode::Create), IoError);
}

TEST_F(FileSystemTest, FoldersAndFilesAreToldApart) {
  const std::string folder = temp / "sub";
  const std::string file = temp / "file.txt";
  std::ofstream(file) << "x";
  EXPECT_FALSE(files.FolderExists(folder));
  EXPECT_TRUE(files.CreateFolder(folder));
  EXPECT_TRUE(files.CreateFolder(folder));  // exists afterwards
  EXPECT_TRUE(files.FolderExists(folder));
  EXPECT_FALSE(files.FileExists(folder));
  EXPECT_TRUE(files.FileExists(file));
  EXPECT_FALSE(files.FolderExists(file));
  EXPECT_FALSE(files.CreateFolder(file));
  EXPECT_FALSE(files.CreateFolder(temp / "missing/parent"));
}

#ifndef _WIN32
TEST_F(FileSystemTest, WriteFailureRaisesAtOnce) {
  auto file = files.Open("/dev/full", OpenMode::Append);
  EXPECT_THROW(file->Write("lost\r\n"), IoError);
}
#endif

}  // namespace
}  // namespace ostrel
