// The MWconn link against real named objects, made by mwconn-sim.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimProcess.h"
#include "TestObjects.h"
#include "mwconn/MWpasU.h"
#include "tests/common/FakeNamedObjects.h"

namespace ostrel {
namespace {

using test::FakeNamedObjects;
using test::HeldView;
using test::SimProcess;
using test::SystemSharedMemory;
using test::UniqueSuffix;
using ::testing::StartsWith;

TEST(MWconnRunning, TrueExactlyWhileTheSemaphoreOfThatSuffixExists) {
  test::SystemSharedMemory objects;
  const std::string suffix = UniqueSuffix();
  EXPECT_FALSE(MWconnRunning(objects, suffix));
  {
    SimProcess sim({"--instance", suffix, "--no-record"});
    ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
    const std::size_t handles = test::OpenHandleCount();
    EXPECT_TRUE(MWconnRunning(objects, suffix));
    EXPECT_EQ(test::OpenHandleCount(), handles) << "the semaphore is closed again at once";
    EXPECT_FALSE(MWconnRunning(objects, suffix + "2"));
    EXPECT_FALSE(MWconnRunning(objects, suffix.substr(0, suffix.size() - 1)));
  }
  EXPECT_FALSE(MWconnRunning(objects, suffix));
}

// Real objects without a suffix would meet those of other test programs
// running at the same time: the bare names are checked as asked for.
TEST(MWconnRunning, WithoutSuffixAsksForTheBareNames) {
  SystemSharedMemory system;
  FakeNamedObjects objects(system);
  MWconnRunning(objects, "");
  HeldView held;
  OpenMWconnView(objects, held.mapping, held.view, "");
  ASSERT_GE(objects.Calls.size(), 2u);
  EXPECT_EQ(objects.Calls[0].what, "semaphore");
  EXPECT_EQ(objects.Calls[0].name, "MWconn_Aktivsignal");
  EXPECT_EQ(objects.Calls[0].access, 0x1F0003u);
  EXPECT_TRUE(objects.Calls[0].inheritHandle);
  EXPECT_EQ(objects.Calls[1].name, "Global\\MWCONN_IO");
}

TEST(MWconnRunning, SuffixTheSystemCannotTakeFindsNothing) {
  const std::string suffix = UniqueSuffix();
  SimProcess sim({"--instance", suffix, "--global"});
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
  test::SystemSharedMemory objects;
  // Cut at the NUL, these would name the simulator's objects.
  for (const std::string& bad : {suffix + std::string("\0x", 2), suffix + std::string(300, 'x')}) {
    SCOPED_TRACE(bad.size());
    EXPECT_FALSE(MWconnRunning(objects, bad));
    HeldView held;
    EXPECT_EQ(OpenMWconnView(objects, held.mapping, held.view, bad), 0);
    EXPECT_EQ(held.mapping, nullptr);
    EXPECT_EQ(held.view, nullptr);
  }
}

struct OrderCase {
  const char* label;
  bool global;
  bool readOnly;
  TAccessLevel level;
  std::size_t attempts;  // the last one succeeds
};

class OpenMWconnViewOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OpenMWconnViewOrder, TakesTheFirstNameAndAccessThatOpens) {
  const OrderCase& c = GetParam();
  if (c.readOnly && !test::AccessRightsBind()) GTEST_SKIP() << "access rights do not bind here";
  const std::string suffix = UniqueSuffix();
  std::vector<std::string> arguments{"--instance", suffix};
  if (c.global) arguments.push_back("--global");
  if (c.readOnly) arguments.push_back("--read-only");
  SimProcess sim(arguments);
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));

  SystemSharedMemory system;
  FakeNamedObjects objects(system);
  HeldView held;
  EXPECT_EQ(OpenMWconnView(objects, held.mapping, held.view, suffix), c.level);

  const std::string names[] = {"Global\\MWCONN_IO" + suffix, "MWCONN_IO" + suffix};
  const std::uint32_t accesses[] = {0x000F001F, 2, 4};
  ASSERT_EQ(objects.Calls.size(), c.attempts);
  for (std::size_t i = 0; i < c.attempts; ++i) {
    SCOPED_TRACE(i);
    const FakeNamedObjects::Call& call = objects.Calls[i];
    EXPECT_EQ(call.name, names[i / 3]);
    EXPECT_EQ(call.access, accesses[i % 3]);
    EXPECT_FALSE(call.inheritHandle);
    const bool last = i + 1 == c.attempts;
    EXPECT_EQ(call.opened && call.viewMapped, last);
    if (call.opened) {
      EXPECT_EQ(call.viewAccess, call.access);
      EXPECT_EQ(call.viewLength, 984u);
    }
  }
  ASSERT_NE(held.mapping, nullptr);
  ASSERT_NE(held.view, nullptr);
  EXPECT_GE(held.view->Size(), 984u);
  EXPECT_EQ(held.Record().SignalStrength(), -85) << "the simulator's record";
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenMWconnViewOrder,
                         ::testing::Values(OrderCase{"GlobalFull", true, false, 3, 1},
                                           OrderCase{"GlobalReadOnly", true, true, 1, 3},
                                           OrderCase{"LocalFull", false, false, 3, 4},
                                           OrderCase{"LocalReadOnly", false, true, 1, 6}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(OpenMWconnView, NoRecordGivesZeroAndLeavesNothingOpen) {
  const std::string suffix = UniqueSuffix();
  SimProcess sim({"--instance", suffix, "--no-record"});
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
  SystemSharedMemory system;
  FakeNamedObjects objects(system);
  const std::size_t handles = test::OpenHandleCount();
  {
    HeldView held;
    EXPECT_EQ(OpenMWconnView(objects, held.mapping, held.view, suffix), 0);
    EXPECT_EQ(held.mapping, nullptr);
    EXPECT_EQ(held.view, nullptr);
  }
  EXPECT_EQ(objects.Calls.size(), 6u);
  EXPECT_EQ(test::OpenHandleCount(), handles);
}

TEST(OpenMWconnView, RecordSmallerThanTheView) {
  const std::string suffix = UniqueSuffix();
  SimProcess sim({"--instance", suffix, "--size", "160"});
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
  SystemSharedMemory system;
  FakeNamedObjects objects(system);
  [[maybe_unused]] const std::size_t handles = test::OpenHandleCount();
  HeldView held;
  const TAccessLevel level = OpenMWconnView(objects, held.mapping, held.view, suffix);
#ifdef _WIN32
  // Windows maps whole pages: the view comes, and the bytes past the
  // record's end read as zeros.
  EXPECT_EQ(level, 3);
  ASSERT_NE(held.view, nullptr);
  EXPECT_EQ(NetworkTypeOf(held.Record().NetworkType()), TNetworkType::UMTS);
  EXPECT_EQ(held.Record().SignalStrength(), -85);
  EXPECT_EQ(held.Record().PLMN(), "");
#else
  // Past the object's end a view would fault: every attempt on the record
  // opens it and then refuses the view, and closes it again.
  EXPECT_EQ(level, 0);
  EXPECT_EQ(held.mapping, nullptr);
  EXPECT_EQ(held.view, nullptr);
  ASSERT_EQ(objects.Calls.size(), 6u);
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_TRUE(objects.Calls[i].opened);
    EXPECT_FALSE(objects.Calls[i].viewMapped);
  }
  EXPECT_EQ(test::OpenHandleCount(), handles);
#endif
}

// The link asks for the record only while MWconn runs, and gives back the
// view and the mapping by itself when it goes.
TEST(TMWconnLink, OpensOnlyWhileMWconnRunsAndReleasesItself) {
  const std::string suffix = UniqueSuffix();
  SystemSharedMemory system;
  FakeNamedObjects objects(system);
  {
    TMWconnLink link;
    EXPECT_EQ(link.Open(objects, suffix), 0);
    EXPECT_EQ(link.View(), nullptr);
    ASSERT_EQ(objects.Calls.size(), 1u) << "no mapping is tried while MWconn does not run";
    EXPECT_EQ(objects.Calls[0].what, "semaphore");
  }
  SimProcess sim({"--instance", suffix, "--global"});
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
  const std::size_t handles = test::OpenHandleCount();
  {
    TMWconnLink link;
    ASSERT_EQ(link.Open(objects, suffix), 3);
    ASSERT_NE(link.View(), nullptr);
    TMWconnRecord record;
    EXPECT_TRUE(record.Read(*link.View()));
  }
  EXPECT_EQ(test::OpenHandleCount(), handles);
}

TEST(CloseMWconnView, UnmapsAndClosesOnceAndThenDoesNothing) {
  const std::string suffix = UniqueSuffix();
  SimProcess sim({"--instance", suffix, "--global"});
  ASSERT_THAT(sim.FirstLine(), StartsWith("ready"));
  test::SystemSharedMemory objects;
  const std::size_t handles = test::OpenHandleCount();
  const std::size_t views = test::SharedViewCount();
  HeldView held;
  ASSERT_EQ(OpenMWconnView(objects, held.mapping, held.view, suffix), 3);
#ifdef _WIN32
  EXPECT_EQ(test::SharedViewCount(), views + 1);
#else
  // Nothing is mapped: the record's bytes are copied out with pread, so an
  // object that shrinks cannot fault the reader.
  EXPECT_EQ(test::SharedViewCount(), views);
#endif

  CloseMWconnView(held.mapping, held.view);
  EXPECT_EQ(held.mapping, nullptr);
  EXPECT_EQ(held.view, nullptr);
  EXPECT_EQ(test::SharedViewCount(), views);
  EXPECT_EQ(test::OpenHandleCount(), handles);

  CloseMWconnView(held.mapping, held.view);
  EXPECT_EQ(held.mapping, nullptr);
  EXPECT_EQ(held.view, nullptr);
  EXPECT_EQ(test::OpenHandleCount(), handles);
}

// The fields, read from one view while the simulator rewrites its bytes: every
// read must see the bytes as they are at that moment.
class MWconnRecordFields : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Suffix = UniqueSuffix();
    Sim = std::make_unique<SimProcess>(std::vector<std::string>{"--instance", Suffix, "--global"});
    Held = std::make_unique<HeldView>();
    if (Sim->FirstLine().rfind("ready", 0) == 0) {
      OpenMWconnView(Objects, Held->mapping, Held->view, Suffix);
    }
  }
  static void TearDownTestSuite() {
    Held.reset();
    Sim.reset();
  }
  void SetUp() override {
    ASSERT_NE(Held->view, nullptr) << Sim->FirstLine();
    // The radio fields and a byte on either side, cleared.
    Write(147, std::string(57, '\0'));
  }

  // Writes the bytes at the offset and waits until the simulator has.
  static void Write(std::size_t offset, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string command = "raw " + std::to_string(offset) + " ";
    for (char c : bytes) {
      command += kDigits[static_cast<unsigned char>(c) >> 4];
      command += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    EXPECT_THAT(Sim->Command(command), StartsWith("raw " + std::to_string(offset) + ":"));
  }

  static TMWconnRecord Record() { return Held->Record(); }

  static inline std::string Suffix;
  static inline test::SystemSharedMemory Objects;
  static inline std::unique_ptr<SimProcess> Sim;
  static inline std::unique_ptr<HeldView> Held;
};

TEST_F(MWconnRecordFields, TextWithoutNulFillsItsWholeWidth) {
  // The fields lie back to back: a reader past a field's width would take
  // the next field's characters.
  Write(154,
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
        "2620199"
        "12345"
        "67890"
        "X");
  EXPECT_EQ(Record().NetworkName(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  EXPECT_EQ(Record().PLMN(), "2620199");
  EXPECT_EQ(Record().LAC(), "12345");
  EXPECT_EQ(Record().CID(), "67890");
}

TEST_F(MWconnRecordFields, NulEndsTheTextEarly) {
  Write(154, std::string("Voda\0fone", 9));
  Write(186, std::string("262\0"
                         "019",
                         7));
  Write(193, std::string("1\0"
                         "234",
                         5));
  Write(198, std::string("\0"
                         "ABCD",
                         5));
  EXPECT_EQ(Record().NetworkName(), "Voda");
  EXPECT_EQ(Record().PLMN(), "262");
  EXPECT_EQ(Record().LAC(), "1");
  EXPECT_EQ(Record().CID(), "");
}

TEST_F(MWconnRecordFields, BlanksAndControlCharactersAreTrimmed) {
  Write(154, "\t  Vodafone DE \r\n\x01");
  Write(186, " 26201 ");
  Write(193,
        "\x1f"
        "12  ");
  Write(198, "  \x05  ");
  EXPECT_EQ(Record().NetworkName(), "Vodafone DE");
  EXPECT_EQ(Record().PLMN(), "26201");
  EXPECT_EQ(Record().LAC(), "12");
  EXPECT_EQ(Record().CID(), "");
  // Characters above 127 are text, not blanks.
  Write(154, std::string(" Caf\xE9 \0", 7));
  EXPECT_EQ(Record().NetworkName(), "Caf\xE9");
}

TEST_F(MWconnRecordFields, SignalStrengthIsSignedLittleEndian) {
  const struct {
    std::string bytes;
    std::int16_t value;
  } cases[] = {{"\xab\xff", -85},
               {std::string(2, '\0'), 0},
               {std::string("\0\x80", 2), -32768},
               {"\xff\x7f", 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A byte on either side that a reader off by one would take.
    Write(151, "\x12" + c.bytes + "\x34");
    EXPECT_EQ(Record().SignalStrength(), c.value);
  }
}

TEST_F(MWconnRecordFields, NetworkTypeOneIsGprsTwoUmtsAnyOtherUnknown) {
  const struct {
    std::uint8_t byte;
    TNetworkType type;
    const char* name;
  } cases[] = {{1, TNetworkType::GPRS, "GPRS"},
               {2, TNetworkType::UMTS, "UMTS"},
               {0, TNetworkType::Other, "unknown"},
               {3, TNetworkType::Other, "unknown"},
               {255, TNetworkType::Other, "unknown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    const char neighbour = c.byte == 2 ? 1 : 2;
    Write(147, std::string{neighbour, static_cast<char>(c.byte), neighbour});
    EXPECT_EQ(Record().NetworkType(), c.byte);
    EXPECT_EQ(NetworkTypeOf(Record().NetworkType()), c.type);
    EXPECT_EQ(NetworkTypeName(NetworkTypeOf(Record().NetworkType())), c.name);
  }
}

}  // namespace
}  // namespace ostrel
