#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "common/IoError.h"
#include "platform/Platform.h"
#include "tests/common/TempFolder.h"

namespace ostrel {
namespace {

#ifdef _WIN32
int Dup(int fd) {
  return ::_dup(fd);
}
int Dup2(int from, int to) {
  return ::_dup2(from, to);
}
int Close(int fd) {
  return ::_close(fd);
}
#else
int Dup(int fd) {
  return ::dup(fd);
}
int Dup2(int from, int to) {
  return ::dup2(from, to);
}
int Close(int fd) {
  return ::close(fd);
}
#endif

// Standard output goes to the file while the object lives.
class RedirectedStandardOutput {
 public:
  explicit RedirectedStandardOutput(const std::string& path) {
    std::fflush(stdout);
    saved_ = Dup(1);
    std::FILE* target = std::fopen(path.c_str(), "wb");
    if (target != nullptr) {
      Dup2(fileno(target), 1);
      std::fclose(target);
    }
  }
  ~RedirectedStandardOutput() {
    std::fflush(stdout);
    Dup2(saved_, 1);
    Close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(Process, ArgumentZeroIsTheExecutableWhateverWasInvoked) {
  std::string invoked = "not-the-real-name";
  std::string blank = " two words ";
  std::string empty;
  std::vector<char*> argv{invoked.data(), blank.data(), empty.data(), nullptr};
  platform::InitNative(3, argv.data());
  platform::Process& process = platform::Native().process;

  const std::vector<std::string>& arguments = process.Arguments();
  ASSERT_EQ(arguments.size(), 3u);
  EXPECT_TRUE(std::filesystem::path(arguments[0]).is_absolute()) << arguments[0];
  EXPECT_TRUE(std::filesystem::is_regular_file(arguments[0])) << arguments[0];
  EXPECT_NE(arguments[0], invoked);
  EXPECT_EQ(arguments[1], blank);
  EXPECT_EQ(arguments[2], "");
  EXPECT_EQ(process.InvokedName(), invoked);
}

TEST(Process, WriteLineEndsEachLineWithOneCarriageReturnLineFeed) {
  test::TempFolder temp;
  const std::string path = temp / "out.txt";
  {
    RedirectedStandardOutput redirect(path);
    platform::Native().process.WriteLine("first");
    platform::Native().process.WriteLine("");
    platform::Native().process.WriteLine("third");
  }
  EXPECT_EQ(test::ReadWholeFile(path), "first\r\n\r\nthird\r\n");
}

#ifndef _WIN32
TEST(Process, WriteLineFailureRaisesIoError) {
  RedirectedStandardOutput redirect("/dev/full");
  EXPECT_THROW(platform::Native().process.WriteLine("lost"), IoError);
}
#endif

}  // namespace
}  // namespace ostrel
