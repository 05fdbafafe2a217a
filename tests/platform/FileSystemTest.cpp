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
#include "tests/platform/OtherUser.h"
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
  platform::Failure why;
  EXPECT_FALSE(files.FolderExists(folder));
  EXPECT_TRUE(files.CreateFolder(folder, why));
  EXPECT_TRUE(files.CreateFolder(folder, why));  // exists afterwards
  EXPECT_TRUE(files.FolderExists(folder));
  EXPECT_FALSE(files.FileExists(folder));
  EXPECT_TRUE(files.FileExists(file));
  EXPECT_FALSE(files.FolderExists(file));
  // A failure names the folder and carries the system's reason.
  EXPECT_FALSE(files.CreateFolder(file, why));
  EXPECT_EQ(why.Path, file);
  EXPECT_FALSE(why.Message.empty());
  EXPECT_FALSE(files.CreateFolder(temp / "missing/parent", why));
  EXPECT_EQ(why.Kind, platform::FailureKind::NotFound);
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

// Two instances given one log would each write over the other's lines. While
// one writer has the file, every other opener is refused before it empties
// or writes anything, and the file is free again once the writer closes it.
TEST_F(FileSystemTest, ALogHasOneWriterAtATime) {
  const std::string path = temp / "shared.log";
  for (const OpenMode first : {OpenMode::Create, OpenMode::Append}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "old\r\n";
    auto file = files.Open(path, first);
    file->Write("mine\r\n");
    for (const OpenMode second : {OpenMode::Create, OpenMode::Append, OpenMode::CreateNew}) {
      EXPECT_THROW(files.Open(path, second), IoError) << static_cast<int>(second);
    }
    file->Write("more\r\n");
    file->Close();
    const std::string kept = first == OpenMode::Create ? "" : "old\r\n";
    EXPECT_EQ(test::ReadWholeFile(path), kept + "mine\r\nmore\r\n");
    files.Open(path, OpenMode::Append)->Close();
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

// A link is followed when it is the user's own or root's, or when it lies in
// a folder of the user's or root's that nobody else can write; another
// user's link in a shared folder, or in a folder of another user, is
// refused, on the way to the file as well as at its end, so that user cannot
// choose what the log (of root, say) writes over.
TEST_F(FileSystemTest, AnotherUsersLinkIsFollowedOnlyFromAFolderOfNobodyElse) {
  if (!test::CanActAsAnotherUser()) {
    GTEST_SKIP() << "needs root to own links as another user and to open as one";
  }
  namespace fs = std::filesystem;
  constexpr uid_t kRoot = 0;
  constexpr uid_t kNobody = test::kNobody;
  constexpr uid_t kThird = 4242;  // a user who is neither root nor nobody
  struct Case {
    const char* Name;
    mode_t FolderMode;  // of the folder that holds the link
    uid_t FolderOwner;
    uid_t LinkOwner;
    uid_t Opener;
    bool ToFolder;  // the link leads to the log's folder, not to the log
    bool TargetExists;
    bool Followed;
  };
  const Case cases[] = {
      // A sticky folder open to all, as /tmp is.
      {"own link in root's shared folder", 01777, kRoot, kNobody, kNobody, false, true, true},
      {"root's link in root's shared folder", 01777, kRoot, kRoot, kNobody, false, true, true},
      {"another user's link in root's shared folder", 01777, kRoot, kNobody, kRoot, false, true,
       false},
      {"another user's link to a file not there yet", 01777, kRoot, kNobody, kRoot, false, false,
       false},
      {"another user's link on the way to the log", 01777, kRoot, kNobody, kRoot, true, true,
       false},
      {"another user's link in the opener's shared folder", 01777, kNobody, kThird, kNobody, false,
       true, false},
      // Open to the group.
      {"another user's link in root's group folder", 0775, kRoot, kNobody, kRoot, false, true,
       false},
      {"another user's link in the opener's group folder", 0775, kNobody, kThird, kNobody, false,
       true, false},
      // Only its owner can write it.
      {"another user's link in root's closed folder", 0755, kRoot, kNobody, kRoot, false, true,
       true},
      {"another user's folder link in root's closed folder", 0755, kRoot, kNobody, kRoot, true,
       true, true},
      {"another user's link in the opener's closed folder", 0755, kNobody, kThird, kNobody, false,
       true, true},
      {"another user's link in that user's closed folder", 0755, kNobody, kNobody, kRoot, false,
       true, false},
      {"another user's folder link in that user's closed folder", 0755, kNobody, kNobody, kRoot,
       true, true, false},
      {"a third user's link in that user's closed folder", 0755, kThird, kThird, kNobody, false,
       true, false},
      {"root's link in another user's closed folder", 0755, kThird, kRoot, kNobody, false, true,
       true},
      {"own link in another user's closed folder", 0755, kThird, kNobody, kNobody, false, true,
       true},
  };
  ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
  const fs::path targets = temp.Path() / "targets";
  const fs::path shared = temp.Path() / "shared";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(targets);
    fs::remove_all(shared);
    fs::create_directory(targets);
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(targets.c_str(), 0777), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.FolderOwner, c.FolderOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.FolderMode), 0);
    const std::string target = targets / "precious";
    if (c.TargetExists) {
      std::ofstream(target, std::ios::binary) << "precious\r\n";
      ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    }
    const fs::path link = shared / "link";
    fs::create_symlink(c.ToFolder ? targets : fs::path(target), link);
    ASSERT_EQ(::lchown(link.c_str(), c.LinkOwner, c.LinkOwner), 0);
    const std::string log = c.ToFolder ? (link / "precious").string() : link.string();

    const auto opens = [&](OpenMode mode) {
      try {
        auto file = files.Open(log, mode);
        file->Write("log\r\n");
        file->Close();
        return true;
      } catch (const IoError&) {
        return false;
      }
    };
    bool appended = false;
    bool created = false;
    if (c.Opener == kRoot) {
      appended = c.TargetExists && opens(OpenMode::Append);
      created = opens(OpenMode::Create);
    } else {
      test::OtherUser opener(
          {[&] { return opens(OpenMode::Append); }, [&] { return opens(OpenMode::Create); }});
      appended = opener.Next();
      created = opener.Next();
    }
    EXPECT_EQ(created, c.Followed);
    if (c.TargetExists) {
      EXPECT_EQ(appended, c.Followed);
    }
    if (c.Followed) {
      EXPECT_EQ(test::ReadWholeFile(target), "log\r\n");
    } else if (c.TargetExists) {
      EXPECT_EQ(test::ReadWholeFile(target), "precious\r\n");
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
  }
}

// A folder made for a log and a log whose name the program chose are the
// user's alone whatever the umask: where the user went is nobody else's
// business. A log the user named gets what the umask leaves, as any file the
// user makes.
TEST_F(FileSystemTest, NewFoldersAndChosenLogsAreTheUsersAlone) {
  struct Case {
    mode_t Umask;
    OpenMode Mode;
    mode_t File;
  };
  const Case cases[] = {
      {022, OpenMode::Create, 0644},           {022, OpenMode::CreateNew, 0644},
      {022, OpenMode::CreateNewPrivate, 0600}, {0, OpenMode::Create, 0666},
      {0, OpenMode::CreateNewPrivate, 0600},   {027, OpenMode::CreateNew, 0640},
      {077, OpenMode::Create, 0600},           {077, OpenMode::CreateNewPrivate, 0600},
  };
  const auto permissions = [](const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
  };
  const mode_t old = ::umask(0);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("umask " + std::to_string(c.Umask) + ", mode " +
                 std::to_string(static_cast<int>(c.Mode)));
    ::umask(c.Umask);
    const std::string folder = temp / ("folder" + std::to_string(++number));
    platform::Failure why;
    ASSERT_TRUE(files.CreateFolder(folder, why)) << why.Message;
    EXPECT_EQ(permissions(folder), 0700u);
    const std::string log = folder + "/x.log";
    files.Open(log, c.Mode)->Close();
    EXPECT_EQ(permissions(log), c.File);
  }
  ::umask(old);
  // An existing folder stays as it is.
  const std::string shared = temp / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  platform::Failure why;
  EXPECT_TRUE(files.CreateFolder(shared, why));
  EXPECT_EQ(permissions(shared), 0755u);
}

// Folders are made on the way to a log; none through another user's link.
TEST_F(FileSystemTest, NoFolderIsMadeThroughAnotherUsersLink) {
  if (!test::CanActAsAnotherUser()) GTEST_SKIP() << "needs root to own a link as another user";
  namespace fs = std::filesystem;
  const fs::path shared = temp.Path() / "shared";
  fs::create_directory(shared);
  fs::create_directory(temp.Path() / "elsewhere");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  fs::create_directory_symlink(temp.Path() / "elsewhere", shared / "theirs");
  fs::create_directory_symlink(temp.Path() / "elsewhere", shared / "mine");
  ASSERT_EQ(::lchown((shared / "theirs").c_str(), test::kNobody, test::kNobody), 0);
  platform::Failure why;
  EXPECT_FALSE(files.CreateFolder((shared / "theirs" / "sub").string(), why));
  EXPECT_FALSE(fs::exists(temp.Path() / "elsewhere" / "sub"));
  EXPECT_TRUE(files.CreateFolder((shared / "mine" / "sub").string(), why));
  EXPECT_TRUE(fs::is_directory(temp.Path() / "elsewhere" / "sub"));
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
  OSTREL_SKIP_UNLESS_MOUNTED(disk);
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
