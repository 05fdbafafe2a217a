#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/IoError.h"
#include "platform/Platform.h"
#include "tests/common/TempFolder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "tests/common/SmallTmpfs.h"
#endif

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

TEST_F(FileSystemTest, CreateNewNeverTakesAnExistingFile) {
  const std::string path = temp / "mine.log";
  files.Open(path, OpenMode::CreateNew)->Close();
  std::ofstream(path, std::ios::binary) << "kept";
  EXPECT_THROW(files.Open(path, OpenMode::CreateNew), IoError);
  EXPECT_THROW(files.Open(temp.Path().string(), OpenMode::CreateNew), IoError);
  EXPECT_EQ(test::ReadWholeFile(path), "kept");
}

TEST_F(FileSystemTest, AppendingTellsWhetherTheLastLineWasFinished) {
  struct Case {
    std::string Contents;
    bool EndsMidLine;
  };
  const Case cases[] = {
      {"", false}, {"whole\r\n", false}, {"lf only\n", false}, {"torn", true}, {"a\r\nb\r", true},
  };
  const std::string path = temp / "old.log";
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.Contents;
    auto file = files.Open(path, OpenMode::Append);
    EXPECT_EQ(file->EndsMidLine(), c.EndsMidLine) << c.Contents;
    file->Write("next\r\n");
    EXPECT_FALSE(file->EndsMidLine());
    file->Close();
    EXPECT_EQ(test::ReadWholeFile(path), c.Contents + "next\r\n");
    EXPECT_FALSE(files.Open(path, OpenMode::Create)->EndsMidLine());
  }
}

TEST_F(FileSystemTest, SameFileSeesThroughSpellings) {
  const std::string log = temp / "out.log";
  std::ofstream(log) << "x";
  std::filesystem::create_directory(temp.Path() / "sub");
  struct Case {
    std::string First;
    std::string Second;
    bool Same;
  };
  const std::string sep(1, std::filesystem::path::preferred_separator);
  const std::vector<Case> cases = {
      {log, log, true},
      {log, temp / "sub" + sep + ".." + sep + "out.log", true},
      {log, temp / "." + sep + "out.log", true},
      {log, temp / "other.log", false},
      {temp / "new.log", temp / "sub" + sep + ".." + sep + "new.log", true},  // neither exists
      {temp / "new.log", temp / "sub" + sep + "new.log", false},
      {temp / "sub", log, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files.SameFile(c.First, c.Second), c.Same) << c.First << " / " << c.Second;
    EXPECT_EQ(files.SameFile(c.Second, c.First), c.Same) << c.Second << " / " << c.First;
  }
}

#ifdef _WIN32
TEST_F(FileSystemTest, DevicesAreNoLogFiles) {
  EXPECT_THROW(files.Open("NUL", OpenMode::Create), IoError);
}
#else
TEST_F(FileSystemTest, SameFileFollowsLinks) {
  const std::string log = temp / "out.log";
  std::ofstream(log) << "x";
  std::filesystem::create_symlink(log, temp / "symbolic.log");
  std::filesystem::create_hard_link(log, temp / "hard.log");
  std::filesystem::create_directory(temp.Path() / "real");
  std::filesystem::create_directory_symlink(temp.Path() / "real", temp.Path() / "linked");
  EXPECT_TRUE(files.SameFile(log, temp / "symbolic.log"));
  EXPECT_TRUE(files.SameFile(temp / "hard.log", log));
  // Neither exists yet: the folder's link is resolved all the same.
  EXPECT_TRUE(files.SameFile(temp / "real/new.log", temp / "linked/new.log"));
  EXPECT_FALSE(files.SameFile(temp / "real/new.log", temp / "linked/old.log"));
}

// A FIFO would hold the open until a reader comes, for ever if none does;
// devices are no log files either. Each open runs with a time limit, so that
// waiting fails the test instead of hanging it.
TEST_F(FileSystemTest, AnythingButARegularFileIsRefusedAtOnce) {
  const std::string fifo = temp / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto refusedInTime = [&](const std::string& path, OpenMode mode) {
    auto opening = std::async(std::launch::async, [&] {
      try {
        files.Open(path, mode);
        return std::string("opened");
      } catch (const IoError& error) {
        return std::string(error.what());
      }
    });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Lets the stuck open go on, so that the test can end.
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      opening.wait();
      if (reader >= 0) ::close(reader);
      return std::string("waited");
    }
    return opening.get();
  };
  for (const OpenMode mode : {OpenMode::Create, OpenMode::Append}) {
    EXPECT_NE(refusedInTime(fifo, mode).find(fifo), std::string::npos);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_NE(refusedInTime(fifo, mode).find("not a regular file"), std::string::npos);
    ::close(reader);
    EXPECT_NE(refusedInTime("/dev/null", mode).find("not a regular file"), std::string::npos);
  }
}

// A disk that fills up takes part of a write; the file is cut back to where
// that write began, so it never ends in a piece of a line.
TEST_F(FileSystemTest, WriteThatDoesNotFitLeavesTheFileAsItWas) {
  test::SmallTmpfs disk(8192);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string path = disk / "full.log";
  auto file = files.Open(path, OpenMode::Create);
  const std::string line(4999, 'x');
  file->Write(line + "\n");
  EXPECT_THROW(file->Write(line + "\n"), IoError);
  EXPECT_EQ(std::filesystem::file_size(path), 5000u);
  EXPECT_FALSE(file->EndsMidLine());
  file->Write("short\n");  // what fits still goes in
  file->Close();
  EXPECT_EQ(test::ReadWholeFile(path), line + "\nshort\n");
}
#endif

}  // namespace
}  // namespace ostrel
