// MWconn's record where POSIX differs from Windows: an object can shrink under
// a reader, its name can be given to a new object while the old one is still
// held, and any local user can make an object, a FIFO or a link under a name
// that is free. The objects are the system's, in /dev/shm.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "SimProcess.h"
#include "TestObjects.h"
#include "mwconn/MWpasU.h"
#include "tests/common/FakeNamedObjects.h"

namespace ostrel {
namespace {

using test::HeldView;
using test::SimProcess;
using test::UniqueSuffix;
using ::testing::StartsWith;

constexpr uid_t kNobody = 65534;

std::string ObjectPath(const std::string& name) {
  return "/dev/shm/" + name;
}

// What the owner of an object (or anybody it lets write) may do to it.
void Resize(const std::string& name, off_t size) {
  const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(::ftruncate(fd, size), 0) << std::strerror(errno);
  ::close(fd);
}

// Runs `body` in a child process as the user nobody; true when it succeeded.
template <class Body>
bool RunAsNobody(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && body();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A record as MWconn would make it, with the signal strength set; in the
// caller's name, to be removed by the test.
bool MakeRecord(const std::string& name, std::int16_t signal) {
  const int fd = ::shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
  if (fd < 0) return false;
  const auto value = static_cast<std::uint16_t>(signal);
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value & 0xFF),
                                static_cast<std::uint8_t>(value >> 8)};
  const bool ok =
      ::ftruncate(fd, TMWconnRecord::kViewSize) == 0 &&
      ::pwrite(fd, bytes, sizeof bytes, TMWconnRecord::kSignalStrengthOffset) == sizeof bytes;
  ::close(fd);
  return ok;
}

bool MakeSemaphore(const std::string& name) {
  sem_t* semaphore = ::sem_open(("/" + name).c_str(), O_CREAT | O_EXCL, 0644, 0u);
  if (semaphore == SEM_FAILED) return false;
  ::sem_close(semaphore);
  return true;
}

// Removes what a test made by hand, whoever made it.
struct Removal {
  std::vector<std::string> paths;
  ~Removal() {
    for (const std::string& path : paths) {
      if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
    }
  }
};

// What a record reads as when MWconn's record is not there to be read: the
// fields of one never written.
void ExpectAbsent(const TMWconnRecord& record) {
  EXPECT_EQ(record.NetworkType(), 0);
  EXPECT_EQ(record.SignalStrength(), 0);
  EXPECT_EQ(record.NetworkName(), "");
  EXPECT_EQ(record.PLMN(), "");
  EXPECT_EQ(record.LAC(), "");
  EXPECT_EQ(record.CID(), "");
}

TEST(SharedRecordPosix, ShrunkRecordReadsAsAbsentAndCannotFault) {
  const std::string suffix = UniqueSuffix();
  SimProcess sim({"--instance", suffix, "--global", "--signal", "-71", "--cid", "4711", "--plmn",
                  "26202", "--name", "Cellnet"});
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
  const std::string name = "Global\\MWCONN_IO" + suffix;
  test::SystemSharedMemory objects;
  HeldView held;
  ASSERT_EQ(OpenMWconnView(objects, held.mapping, held.view, suffix), 3);
  TMWconnRecord record;
  ASSERT_TRUE(record.Read(*held.view));

  // Cut inside the fields, and cut to nothing: a view that touched the
  // mapped pages past the new end would die of SIGBUS here.
  for (const off_t size : {off_t{200}, off_t{0}}) {
    SCOPED_TRACE(size);
    Resize(name, size);
    EXPECT_FALSE(record.Read(*held.view));
    ExpectAbsent(record);
  }

  // Grown again, the object reads as it now is (zeros, until MWconn writes).
  Resize(name, TMWconnRecord::kViewSize);
  EXPECT_TRUE(record.Read(*held.view));
  EXPECT_EQ(record.CID(), "");
  EXPECT_EQ(sim.Command("signal -60"), "SignalStrength = -60");
  EXPECT_TRUE(record.Read(*held.view));
  EXPECT_EQ(record.SignalStrength(), -60);
}

TEST(SharedRecordPosix, RemovedRecordReadsAsAbsentAndARestartedOneIsFollowed) {
  const std::string suffix = UniqueSuffix();
  test::SystemSharedMemory objects;
  HeldView held;
  TMWconnRecord record;
  {
    SimProcess first({"--instance", suffix, "--global", "--signal", "-71", "--type", "2", "--name",
                      "Cellnet", "--plmn", "26202", "--lac", "815", "--cid", "4711"});
    ASSERT_THAT(first.FirstLine(), StartsWith("ready"));
    ASSERT_EQ(OpenMWconnView(objects, held.mapping, held.view, suffix), 3);
    ASSERT_TRUE(record.Read(*held.view));
    EXPECT_EQ(record.SignalStrength(), -71);
    EXPECT_EQ(record.CID(), "4711");
  }
  // MWconn gone, its name removed: what it left is no current value.
  EXPECT_FALSE(record.Read(*held.view));
  ExpectAbsent(record);

  SimProcess second({"--instance", suffix, "--global", "--signal", "-62"});
  ASSERT_THAT(second.FirstLine(), StartsWith("ready"));
  ASSERT_TRUE(record.Read(*held.view));
  EXPECT_EQ(record.SignalStrength(), -62);
  EXPECT_EQ(second.Command("signal -63"), "SignalStrength = -63");
  ASSERT_TRUE(record.Read(*held.view));
  EXPECT_EQ(record.SignalStrength(), -63);

  // Made anew by hand in place of the one held, and still sizing: the object
  // held answers until the new one holds the whole record.
  const std::string name = "/Global\\MWCONN_IO" + suffix;
  ASSERT_EQ(::shm_unlink(name.c_str()), 0);
  int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 100), 0);
  ASSERT_TRUE(record.Read(*held.view));
  EXPECT_EQ(record.SignalStrength(), -63);
  ASSERT_EQ(::ftruncate(fd, TMWconnRecord::kViewSize), 0);
  const std::uint8_t signal[] = {0xA6, 0xFF};  // -90
  ASSERT_EQ(::pwrite(fd, signal, 2, TMWconnRecord::kSignalStrengthOffset), 2);
  ::close(fd);
  ASSERT_TRUE(record.Read(*held.view));
  EXPECT_EQ(record.SignalStrength(), -90);

  // Once seen gone, an object that comes back still sizing reads as absent
  // too, not as the values of the record that went.
  ASSERT_EQ(::shm_unlink(name.c_str()), 0);
  EXPECT_FALSE(record.Read(*held.view));
  fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 100), 0);
  EXPECT_FALSE(record.Read(*held.view));
  ExpectAbsent(record);
  ASSERT_EQ(::ftruncate(fd, TMWconnRecord::kViewSize), 0);
  const std::uint8_t other[] = {0xB0, 0xFF};  // -80
  ASSERT_EQ(::pwrite(fd, other, 2, TMWconnRecord::kSignalStrengthOffset), 2);
  ::close(fd);
  ASSERT_TRUE(record.Read(*held.view));
  EXPECT_EQ(record.SignalStrength(), -80);
  ASSERT_EQ(::shm_unlink(name.c_str()), 0);
}

TEST(SharedRecordPosix, ObjectsOfAnotherUserAreNotThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string suffix = UniqueSuffix();
  const std::string semaphoreName = "MWconn_Aktivsignal" + suffix;
  const std::string globalName = "Global\\MWCONN_IO" + suffix;
  const std::string localName = "MWCONN_IO" + suffix;
  Removal removal{
      {ObjectPath(globalName), ObjectPath(localName), ObjectPath("sem." + semaphoreName)}};
  ASSERT_TRUE(
      RunAsNobody([&] { return MakeSemaphore(semaphoreName) && MakeRecord(globalName, -1); }));

  test::SystemSharedMemory objects;
  EXPECT_FALSE(MWconnRunning(objects, suffix));

  // The user's own MWconn beside them: its record is the one read, under
  // the name tried second.
  SimProcess sim({"--instance", suffix, "--replace", "--signal", "-71"});
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
  EXPECT_TRUE(MWconnRunning(objects, suffix));
  test::FakeNamedObjects recording(objects);
  HeldView held;
  ASSERT_EQ(OpenMWconnView(recording, held.mapping, held.view, suffix), 3);
  ASSERT_EQ(recording.Calls.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(recording.Calls[i].opened) << i;
  TMWconnRecord record;
  ASSERT_TRUE(record.Read(*held.view));
  EXPECT_EQ(record.SignalStrength(), -71);

  // Nor does another user's new object under the name take the place of the
  // one held: to us the record is gone.
  ASSERT_EQ(::shm_unlink(("/" + localName).c_str()), 0);
  ASSERT_TRUE(RunAsNobody([&] { return MakeRecord(localName, -1); }));
  EXPECT_FALSE(record.Read(*held.view));
  EXPECT_EQ(record.SignalStrength(), 0);
}

// A FIFO would block an open for reading until a writer comes; a link could
// lead anywhere; a folder is no record. Each is treated as absent.
TEST(SharedRecordPosix, FifoLinkOrFolderUnderTheNamesIsNotThere) {
  const std::string suffix = UniqueSuffix();
  const std::string target = "ostrel-target" + suffix;
  ASSERT_TRUE(MakeRecord(target, -71));
  ASSERT_TRUE(MakeSemaphore("ostrel-sem-target" + suffix));
  const std::string paths[] = {ObjectPath("sem.MWconn_Aktivsignal" + suffix),
                               ObjectPath("Global\\MWCONN_IO" + suffix),
                               ObjectPath("MWCONN_IO" + suffix)};
  Removal targets{{ObjectPath(target), ObjectPath("sem.ostrel-sem-target" + suffix)}};

  const struct {
    const char* kind;
    std::function<int(const std::string&)> make;
  } cases[] = {
      {"FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666); }},
      {"link",
       [&](const std::string& path) {
         const bool semaphore = path.find("/sem.") != std::string::npos;
         return ::symlink(semaphore ? ObjectPath("sem.ostrel-sem-target" + suffix).c_str()
                                    : ObjectPath(target).c_str(),
                          path.c_str());
       }},
      {"folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0777); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Removal removal{{std::begin(paths), std::end(paths)}};
    for (const std::string& path : paths) ASSERT_EQ(c.make(path), 0) << path;

    auto lookUp = std::async(std::launch::async, [&] {
      test::SystemSharedMemory objects;
      HeldView held;
      const bool running = MWconnRunning(objects, suffix);
      const TAccessLevel level = OpenMWconnView(objects, held.mapping, held.view, suffix);
      return std::make_pair(running, level);
    });
    if (lookUp.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "looking the names up blocked";
      // A writer lets a blocked open go on, so the test fails rather than hangs.
      do {
        for (const std::string& path : paths) ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
      } while (lookUp.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    }
    const auto [running, level] = lookUp.get();
    EXPECT_FALSE(running);
    EXPECT_EQ(level, 0);
  }
}

}  // namespace
}  // namespace ostrel
