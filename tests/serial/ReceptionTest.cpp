// Reception on a real device: the reader thread delivers what the framer cuts
// (FramingTest has the framing rules themselves), and the port decides what
// is kept, delivered or dropped around it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "serial/RealPortTest.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;

using ReceptionTest = RealPortTest;

// A separator of the owner's own shows that the port frames with the one it
// was given.
TEST_F(ReceptionTest, LinesComeOnTheReaderAndTheRestOnTheClosingThread) {
  port->LineSeparator = "*|";
  port->FlushOnClose = true;
  ASSERT_TRUE(OpenReceiving());
  ASSERT_TRUE(SendAndWaitUntilRead("x*|**|z"));
  ASSERT_TRUE(collector.WaitForCount(2));
  ASSERT_TRUE(port->Close());

  EXPECT_THAT(collector.Lines(), ElementsAre("x", "*", "z"));
  const std::vector<std::thread::id> threads = collector.Threads();
  EXPECT_NE(threads[0], std::this_thread::get_id());
  EXPECT_EQ(threads[1], threads[0]);
  EXPECT_EQ(threads[2], std::this_thread::get_id());
}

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

}  // namespace
}  // namespace ostrel::test
