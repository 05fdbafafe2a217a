// How received bytes become lines, on a real device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "serial/RealPortTest.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct FramingCase {
  const char* name;
  std::string separator;
  std::string bytes;
  std::vector<std::string> lines;  // delivered by the reader
  std::string rest;                // delivered by Close, on the closing thread
};

std::string Bytes(std::string_view text) {
  return std::string(text);
}

const FramingCase kFramingCases[] = {
    {"LineThenUnfinishedRest", "\r\n", "ab\r\nc", {"ab"}, "c"},
    {"SeparatorsAloneGiveEmptyLines", "\r\n", "\r\n\r\n", {"", ""}, ""},
    {"CrAloneStaysInTheLine", "\r\n", "a\rb\r\n", {"a\rb"}, ""},
    {"CrBeforeTheSeparatorStaysInTheLine", "\r\n", "a\r\r\n", {"a\r"}, ""},
    {"LfCrEndsNothing", "\r\n", "\n\r", {}, "\n\r"},
    {"EmptySeparatorDeliversEachByte", "", "a\r\nb", {"a", "\r", "\n", "b"}, ""},
    {"NulIsAByteLikeAnyOther",
     "\r\n",
     Bytes({"a\0b\r\n\0", 6}),
     {Bytes({"a\0b", 3})},
     Bytes({"\0", 1})},
    {"HighBytesPassUnchanged", "\r\n", "\xff\xb0\x80\r\n", {"\xff\xb0\x80"}, ""},
    {"OtherSeparatorWithAFalseStart", "*|", "x*|**|z", {"x", "*"}, "z"},
};

class FramingTest : public RealPortTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(FramingTest, DeliversLinesOnTheReaderAndTheRestOnTheClosingThread) {
  const FramingCase& framing = GetParam();
  port->LineSeparator = framing.separator;
  port->FlushOnClose = true;
  ASSERT_TRUE(OpenReceiving());
  ASSERT_TRUE(SendAndWaitUntilRead(framing.bytes));
  ASSERT_TRUE(collector.WaitForCount(framing.lines.size()));
  ASSERT_TRUE(port->Close());

  std::vector<std::string> expected = framing.lines;
  if (!framing.rest.empty()) expected.push_back(framing.rest);
  EXPECT_THAT(collector.Lines(), ElementsAreArray(expected));
  const std::vector<std::thread::id> threads = collector.Threads();
  for (std::size_t i = 0; i < framing.lines.size(); ++i) {
    EXPECT_NE(threads[i], std::this_thread::get_id()) << "line " << i;
  }
  if (!framing.rest.empty()) {
    EXPECT_EQ(threads.back(), std::this_thread::get_id());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FramingTest, ::testing::ValuesIn(kFramingCases), CaseName());

using ReceptionTest = RealPortTest;

TEST_F(ReceptionTest, WithoutFlushOnCloseTheRestIsDropped) {
  ASSERT_TRUE(OpenReceiving());
  ASSERT_TRUE(SendAndWaitUntilRead("ab\r\nc"));
  ASSERT_TRUE(port->Close());
  EXPECT_THAT(collector.Lines(), ElementsAre("ab"));
}

TEST_F(ReceptionTest, BytesBeforeOnDataIsAssignedAreNeitherDeliveredNorKept) {
  port->SetReceiving(true);
  ASSERT_TRUE(port->Open());
  ASSERT_TRUE(SendAndWaitUntilRead("lost\r\nabc"));
  port->OnData.Assign(&collector, &LineCollector::Receive);
  ASSERT_TRUE(SendAndWaitUntilRead("d\r\n"));
  ASSERT_TRUE(collector.WaitForCount(1));
  EXPECT_THAT(collector.Lines(), ElementsAre("d"));
}

// Bytes that arrive while reception is off wait in the device.
TEST_F(ReceptionTest, ReceivingOffAndOnAgainKeepsTheUnfinishedLine) {
  ASSERT_TRUE(OpenReceiving());
  ASSERT_TRUE(SendAndWaitUntilRead("par"));
  port->SetReceiving(false);
  line->Send("ti");
  port->SetReceiving(true);
  ASSERT_TRUE(SendAndWaitUntilRead("al\r\n"));
  ASSERT_TRUE(collector.WaitForCount(1));
  EXPECT_THAT(collector.Lines(), ElementsAre("partial"));
}

struct OverlongCase {
  const char* name;
  std::size_t length;
  bool delivered;
};

class OverlongLineTest : public RealPortTest, public ::testing::WithParamInterface<OverlongCase> {};

TEST_P(OverlongLineTest, ALineAboveTheLimitIsDroppedAndTheNextOneFramedAgain) {
  ASSERT_TRUE(OpenReceiving());
  ASSERT_TRUE(SendAndWaitUntilRead(std::string(GetParam().length, 'x') + "\r\nnext\r\n"));
  ASSERT_TRUE(collector.WaitForCount(GetParam().delivered ? 2 : 1));
  ASSERT_TRUE(port->Close());

  std::vector<std::size_t> lengths;
  for (const std::string& delivered : collector.Lines()) lengths.push_back(delivered.size());
  if (GetParam().delivered) {
    EXPECT_THAT(lengths, ElementsAre(GetParam().length, 4u));
  } else {
    EXPECT_THAT(lengths, ElementsAre(4u));
  }
  EXPECT_EQ(collector.Lines().back(), "next");
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, OverlongLineTest,
    ::testing::Values(OverlongCase{"AtTheLimit", TCOMport::MaxLineLength, true},
                      OverlongCase{"OneAbove", TCOMport::MaxLineLength + 1, false},
                      OverlongCase{"FarAbove", 3 * TCOMport::MaxLineLength, false}),
    CaseName());

TEST_F(ReceptionTest, TheEndOfAnOverlongLineIsNotDeliveredOnClose) {
  port->FlushOnClose = true;
  ASSERT_TRUE(OpenReceiving());
  ASSERT_TRUE(SendAndWaitUntilRead(std::string(TCOMport::MaxLineLength + 10, 'x')));
  ASSERT_TRUE(port->Close());
  EXPECT_THAT(collector.Lines(), IsEmpty());
}

}  // namespace
}  // namespace ostrel::test
