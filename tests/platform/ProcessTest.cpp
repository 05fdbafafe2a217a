/*
 * Checks the native process object against the descriptors of the running test program. Output is
 * captured by pointing descriptor 1 at a file for one scope and reading that file once the scope
 * has ended. On POSIX systems, the tests that could kill the process or that close its standard
 * descriptors run in a forked child. There each failing step has its own exit code and 0 means
 * success, so the parent needs to compare only one number.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/OtherUser.h"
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
  // The flush sends text buffered earlier to the old output, not to the file. If the file cannot
  // be opened, descriptor 1 stays as it was.
  explicit RedirectedStandardOutput(const std::string& path) {
    std::fflush(stdout);
    saved_ = Dup(1);
    std::FILE* target = std::fopen(path.c_str(), "wb");
    if (target != nullptr) {
      // Descriptor 1 now refers to the file by itself, so closing the stream does not end the
      // redirection.
      Dup2(fileno(target), 1);
      std::fclose(target);
    }
  }
  ~RedirectedStandardOutput() {
    // Flushed before descriptor 1 is put back; otherwise lines still in the stdio buffer would
    // miss the file.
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
  // Ends with a null pointer like the argv of main; the count of 3 leaves it out.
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
    // The inner scope ends the redirection, and with it flushes the output, before the file is
    // read.
    RedirectedStandardOutput redirect(path);
    platform::Native().process.WriteLine("first");
    platform::Native().process.WriteLine("");
    platform::Native().process.WriteLine("third");
  }
  EXPECT_EQ(test::ReadWholeFile(path), "first\r\n\r\nthird\r\n");
}

#ifndef _WIN32
TEST(Process, WriteLineFailureRaisesIoError) {
  // Writes to /dev/full fail for lack of space, but only once the bytes leave the stdio buffer, so
  // WriteLine has to notice this before it returns.
  RedirectedStandardOutput redirect("/dev/full");
  EXPECT_THROW(platform::Native().process.WriteLine("lost"), IoError);
}

// Runs `body` in a forked child; its exit code, or 128 + the signal that
// ended it.
template <class Body>
int RunInChild(Body body) {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and the stdio flush, so the child does not print again what the
  // parent had buffered at the fork.
  if (child == 0) ::_exit(body());
  return test::WaitForChild(child);
}

char* kNoArguments[] = {const_cast<char*>("ostrel"), nullptr};

// `ostrel | head`: the reader is gone before the next line is written.
TEST(Process, WriteToAPipeWithoutReaderFailsInsteadOfKillingTheProcess) {
  const int code = RunInChild([] {
    // As a fresh process starts: SIGPIPE as the system leaves it.
    ::signal(SIGPIPE, SIG_DFL);
    platform::InitNative(1, kNoArguments);
    int ends[2];
    // Once both original ends are closed, descriptor 1 is the only writing end and no reader is
    // left.
    if (::pipe(ends) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) return 10;
    ::close(ends[0]);
    ::close(ends[1]);
    try {
      platform::Native().process.WriteLine("nobody reads this");
    } catch (const IoError& error) {
      return std::string(error.what()).find("Broken pipe") != std::string::npos ? 0 : 11;
    }
    return 12;
  });
  EXPECT_EQ(code, 0) << (code > 128 ? "killed by signal " + std::to_string(code - 128) : "");
}

// Whatever standard descriptors a process starts without, /dev/null takes
// their places before anything else is opened, so that nothing opened later
// receives the lines meant for standard output or error.
TEST(Process, ClosedStandardDescriptorsAreFilledWithTheNullDevice) {
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  // The gaps differ on purpose: a new descriptor takes the lowest free number, so {2} and {0, 2}
  // have open ones below or between.
  const std::vector<std::vector<int>> cases = {{2}, {0, 1, 2}, {1}, {0, 2}};
  for (const auto& closed : cases) {
    const int code = RunInChild([&] {
      for (const int fd : closed) ::close(fd);
      platform::InitNative(1, kNoArguments);
      for (const int fd : closed) {
        struct stat status {};
        // The code tells what went wrong where: 11 means descriptor 1 is still closed, 21 that it
        // is open on something other than the null device.
        if (::fstat(fd, &status) != 0) return 10 + fd;
        if (!S_ISCHR(status.st_mode) || status.st_rdev != null.st_rdev) return 20 + fd;
      }
      // open returns the lowest free number, so a result of 0 to 2 reveals a gap; the check also
      // catches a failed open, which returns -1.
      const int next = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
      if (next <= STDERR_FILENO) return 30;
      return 0;
    });
    EXPECT_EQ(code, 0) << "closed " << ::testing::PrintToString(closed);
  }
}
#endif

}  // namespace
}  // namespace ostrel
