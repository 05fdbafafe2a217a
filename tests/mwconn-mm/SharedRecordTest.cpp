// The record as mwconn-mm publishes it, read back with Ostrel's own reader of
// MWconn's record, from the system's shared-memory objects.
#include "SharedRecord.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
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

std::vector<std::uint8_t> Bytes(const mwconnsim::RadioFields& fields) {
  std::vector<std::uint8_t> bytes(ostrel::TMWconnRecord::kViewSize);
  EXPECT_FALSE(mwconnsim::WriteRadioFields(bytes.data(), bytes.size(), fields));
  return bytes;
}

// Ostrel's view of the record, opened as the program opens it.
struct Reader {
  explicit Reader(const std::string& name) {
    mapping = ostrel::platform::OpenNamedFileMapping(name, ostrel::platform::kFileMapRead, false);
    if (mapping) view = mapping->MapView(ostrel::platform::kFileMapRead, 984);
  }
  mwconnsim::RadioFields Read() {
    ostrel::TMWconnRecord record;
    EXPECT_TRUE(record.Read(*view));
    return {record.NetworkType(), record.SignalStrength(),
            record.NetworkName(), record.PLMN(),
            record.LAC(),         record.CID()};
  }
  std::unique_ptr<ostrel::platform::FileMapping> mapping;
  std::unique_ptr<ostrel::platform::MappedView> view;
};

const mwconnsim::RadioFields kUmts{2, -87, "Telekom.de", "26201", "33997", "Aw1PK"};
const mwconnsim::RadioFields kGprs{1, -101, "Vodafone DE", "26202", "4711", "12345"};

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
    const mwconnsim::RadioFields seen = reader.Read();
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

TEST(SharedRecordTest, TextsTooLongForTheirFieldsAreRefused) {
  std::vector<std::uint8_t> bytes(984, 0xAA);
  mwconnsim::RadioFields fields = kUmts;
  fields.cid = "123456";
  EXPECT_TRUE(mwconnsim::WriteRadioFields(bytes.data(), bytes.size(), fields));
  EXPECT_EQ(bytes[148], 0xAA);  // nothing written
  EXPECT_TRUE(mwconnsim::WriteRadioFields(bytes.data(), 200, kUmts));
}

}  // namespace
}  // namespace mwconnmm
