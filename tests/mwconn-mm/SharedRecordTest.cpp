// The record as mwconn-mm publishes it, read back with Ostrel's own reader of
// MWconn's record, from the system's shared-memory objects.
#include "SharedRecord.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "RadioMapping.h"
#include "mwconn/MWpasU.h"
#include "platform/SharedMemory.h"

namespace mwconnmm {
namespace {

std::string UniqueName() {
  static int counter = 0;
  return "MWCONN_IO_mmtest" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

std::vector<std::uint8_t> Bytes(const mwconnstandin::RadioFields& fields) {
  std::vector<std::uint8_t> bytes(ostrel::TMWconnRecord::kViewSize);
  EXPECT_FALSE(mwconnstandin::WriteRadioFields(bytes.data(), bytes.size(), fields));
  return bytes;
}

// Ostrel's view of the record, opened as the program opens it.
struct Reader {
  explicit Reader(const std::string& name) {
    mapping = ostrel::platform::OpenNamedFileMapping(name, ostrel::platform::kFileMapRead, false);
    if (mapping) view = mapping->MapView(ostrel::platform::kFileMapRead, 984);
  }
  mwconnstandin::RadioFields Read() {
    ostrel::TMWconnRecord record;
    EXPECT_TRUE(record.Read(*view));
    return {record.NetworkType(), record.SignalStrength(),
            record.NetworkName(), record.PLMN(),
            record.LAC(),         record.CID()};
  }
  std::unique_ptr<ostrel::platform::FileMapping> mapping;
  std::unique_ptr<ostrel::platform::MappedView> view;
};

const mwconnstandin::RadioFields kUmts{2, -87, "Telekom.de", "26201", "33997", "Aw1PK"};
const mwconnstandin::RadioFields kGprs{1, -101, "Vodafone DE", "26202", "4711", "12345"};

TEST(SharedRecordTest, AReaderHoldingTheRecordSeesEachPublication) {
  const std::string name = UniqueName();
  SharedRecord record(name, 984, false);
  Reader reader(name);
  ASSERT_TRUE(reader.view) << "Ostrel cannot open /" << name;
  EXPECT_EQ(reader.Read(), NoModemFields());
  record.Publish(Bytes(kUmts));
  EXPECT_EQ(reader.Read(), kUmts);
  record.Publish(Bytes(kGprs));
  EXPECT_EQ(reader.Read(), kGprs);
  EXPECT_EQ(Reader(name).Read(), kGprs);  // and so does a reader that opens it now

  struct stat status {};
  ASSERT_EQ(::stat(("/dev/shm/" + name).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// What makes a torn read impossible: an update never touches the object a
// reader may be copying from at that moment.
TEST(SharedRecordTest, APublishedObjectNeverChangesAgain) {
  const std::string name = UniqueName();
  SharedRecord record(name, 984, false);
  record.Publish(Bytes(kUmts));
  const int held = ::open(("/dev/shm/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0) << std::strerror(errno);
  record.Publish(Bytes(kGprs));
  std::vector<std::uint8_t> bytes(984);
  ASSERT_EQ(::pread(held, bytes.data(), bytes.size(), 0), 984);
  ::close(held);
  EXPECT_EQ(bytes, Bytes(kUmts));
  EXPECT_EQ(Reader(name).Read(), kGprs);
}

TEST(SharedRecordTest, AReaderNeverSeesHalfAnUpdate) {
  const std::string name = UniqueName();
  SharedRecord record(name, 984, false);
  const std::vector<std::uint8_t> updates[] = {Bytes(kUmts), Bytes(kGprs)};
  record.Publish(updates[0]);
  Reader reader(name);
  ASSERT_TRUE(reader.view);

  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) record.Publish(updates[i % 2]);
    done = true;
  });
  int reads = 0, mixed = 0;
  while (!done) {
    const mwconnstandin::RadioFields seen = reader.Read();
    ++reads;
    if (seen != kUmts && seen != kGprs) ++mixed;
  }
  writer.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

TEST(SharedRecordTest, OwnsItsNameAndLeavesNothingBehind) {
  const std::string name = UniqueName();
  const std::filesystem::path path = "/dev/shm/" + name;
  {
    SharedRecord record(name, 984, false);
    record.Publish(Bytes(kUmts));
    EXPECT_THROW(SharedRecord(name, 984, false), std::runtime_error);
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  // One left behind by a killed instance is taken over only when asked to.
  {
    std::FILE* left = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(left);
    std::fclose(left);
  }
  EXPECT_THROW(SharedRecord(name, 984, false), std::runtime_error);
  {
    SharedRecord record(name, 984, true);
    EXPECT_EQ(Reader(name).Read(), NoModemFields());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::string temporary = "/dev/shm/.mwconn-mm." + std::to_string(::getpid());
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

constexpr uid_t kNobody = 65534;

// An object planted under a name before the tool comes to it: by another
// user where the test may act as one (root), else by this one.
struct Planted {
  explicit Planted(const std::string& name) : path("/dev/shm/" + name) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    if (fd < 0) return;
    if (::geteuid() == 0) {
      EXPECT_EQ(::fchown(fd, kNobody, kNobody), 0) << std::strerror(errno);
    }
    ::close(fd);
    EXPECT_EQ(::stat(path.c_str(), &before), 0);
  }
  ~Planted() { ::unlink(path.c_str()); }
  // Still there, as it was made.
  bool Untouched() const {
    struct stat now {};
    return ::stat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino &&
           now.st_uid == before.st_uid && now.st_size == 0;
  }
  std::string path;
  struct stat before {};
};

// The temporary name that was once the process number: another user who made
// it first ended the tool at its next update. Root is refused nothing, so the
// tool runs as nobody here, in a child that plants the name as root first.
TEST(SharedRecordTest, ATemporaryNameTakenFirstByAnotherUserStopsNoPublication) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const std::string name = UniqueName();
  const std::string byNumber = "/dev/shm/.mwconn-mm.";
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string planted = byNumber + std::to_string(::getpid());
    const int fd = ::open(planted.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || ::close(fd) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    try {
      SharedRecord record(name, 984, false);
      record.Publish(Bytes(kUmts));
      const bool umts = Reader(name).Read() == kUmts;
      record.Publish(Bytes(kGprs));
      ::_exit(umts && Reader(name).Read() == kGprs ? 0 : 3);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      ::_exit(4);
    }
  }
  ASSERT_GT(child, 0);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string planted = byNumber + std::to_string(child);
  struct stat left {};
  EXPECT_EQ(::stat(planted.c_str(), &left), 0) << "the planted object is left alone";
  EXPECT_EQ(left.st_uid, 0u);
  ::unlink(planted.c_str());
  ::unlink(("/dev/shm/" + name).c_str());  // the child may have ended before its destructor
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "0 published and read back; 2 set-up, 3 read, 4 thrown";
}

TEST(SharedRecordTest, TakenTemporaryNamesArePassedOver) {
  const std::string name = UniqueName();
  // A random name taken all the same (by chance, or by one who could watch
  // the names go by) is passed over for the next; a link there is neither
  // followed nor removed.
  const std::string taken[] = {".mwconn-mm.taken1-" + name, ".mwconn-mm.taken2-" + name,
                               ".mwconn-mm.link-" + name};
  // Where the test may act as another user, the first two are another's.
  Planted first(taken[0]), second(taken[1]);
  Planted target("mwconn-mm-target-" + name);
  const std::string link = "/dev/shm/" + taken[2];
  ASSERT_EQ(::symlink(target.path.c_str(), link.c_str()), 0) << std::strerror(errno);
  std::vector<std::string> tried;
  SharedRecord record(name, 984, false, [&] {
    tried.push_back(tried.size() < 3 ? taken[tried.size()] : RandomTemporaryName());
    return tried.back();
  });
  record.Publish(Bytes(kUmts));
  EXPECT_EQ(tried.size(), 4u);
  EXPECT_EQ(Reader(name).Read(), kUmts);
  EXPECT_TRUE(first.Untouched());
  EXPECT_TRUE(second.Untouched());
  EXPECT_TRUE(target.Untouched());
  struct stat status {};
  EXPECT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ::unlink(link.c_str());
}

TEST(SharedRecordTest, NamesTakenEveryTimeFailOnePublicationAndLeaveTheRecord) {
  const std::string name = UniqueName();
  Planted planted(".mwconn-mm.always-" + name);
  int tries = 0;
  SharedRecord record(name, 984, false, [&] {
    ++tries;
    return ".mwconn-mm.always-" + name;
  });
  EXPECT_THROW(record.Publish(Bytes(kUmts)), std::runtime_error);
  EXPECT_GT(tries, 1);
  EXPECT_EQ(Reader(name).Read(), NoModemFields());
  EXPECT_TRUE(planted.Untouched());
}

// Which temporary names the publications use, as the system reports them
// being made: none can be known before.
TEST(SharedRecordTest, EachPublicationUsesANewUnpredictableName) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << std::strerror(errno);
  ASSERT_GE(::inotify_add_watch(watch, "/dev/shm", IN_CREATE), 0);
  {
    SharedRecord record(UniqueName(), 984, false);
    record.Publish(Bytes(kUmts));
    record.Publish(Bytes(kGprs));
  }
  // Another mwconn-mm may publish meanwhile: its names can only add to these.
  std::set<std::string> created;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t count; (count = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      const std::string file = event->len > 0 ? event->name : "";
      if (file.starts_with(".mwconn-mm.")) created.insert(file);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_GE(created.size(), 2u) << "two publications, two names";
  const std::string prefix = ".mwconn-mm.";
  for (const std::string& file : created) {
    EXPECT_NE(file, prefix + std::to_string(::getpid()));
    EXPECT_EQ(file.size(), prefix.size() + 16) << file;
    EXPECT_EQ(file.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << file;
  }
}

TEST(SharedRecordTest, TextsTooLongForTheirFieldsAreRefused) {
  std::vector<std::uint8_t> bytes(984, 0xAA);
  mwconnstandin::RadioFields fields = kUmts;
  fields.cid = "123456";
  EXPECT_TRUE(mwconnstandin::WriteRadioFields(bytes.data(), bytes.size(), fields));
  EXPECT_EQ(bytes[148], 0xAA);  // nothing written
  EXPECT_TRUE(mwconnstandin::WriteRadioFields(bytes.data(), 200, kUmts));
}

}  // namespace
}  // namespace mwconnmm
