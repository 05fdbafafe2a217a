#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "HandlerFixture.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WindowTestSupport.h"

namespace ostrel {
namespace {

using test::HandlerOnCommandLine;

// A handler (stopped by -help, so it owns nothing) with a window of our own
// that records messages and sets StopRequested on the stop message, as the
// handler's control window does.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::DispatchAll(windows);
    window = windows.CreateControlWindow([this](const platform::WindowMessage& message) {
      // The system's own messages (setting the title, for one) need the default answer.
      if (message.Number < 0x3000 || message.Number > 0x3FFF) {
        return window->DefaultProcedure(message);
      }
      received.push_back(message.Number);
      if (message.Number == kStopMessage) handler.StopRequested = true;
      return std::intptr_t{0};
    });
    ASSERT_NE(window, nullptr);
  }

  platform::WindowSystem& windows = platform::Native().windows;
  HandlerOnCommandLine run{{"-h"}};
  TOstrelMessageHandler& handler = run.Construct();
  std::unique_ptr<platform::ControlWindow> window;
  std::vector<std::uint32_t> received;
};

TEST_F(RunTest, DispatchesUntilTheStopMessageArrives) {
  ASSERT_TRUE(windows.PostWindowMessage(window->Ref(), {0x3001, 0, 0}));
  ASSERT_TRUE(windows.PostWindowMessage(window->Ref(), {kStopMessage, 0, 0}));
  handler.Run();
  EXPECT_TRUE(handler.Running);
  EXPECT_EQ(received, (std::vector<std::uint32_t>{0x3001, kStopMessage}));
}

TEST_F(RunTest, StopHandledBeforeTheLoopStillEndsIt) {
  handler.StopRequested = true;
  handler.Run();
  EXPECT_TRUE(handler.Running);
}

TEST_F(RunTest, WaitsForAStopPostedByAnotherThread) {
  const std::string title = "WINDOW:Ostrel run test " + std::to_string(test::ProcessNumber());
  ASSERT_TRUE(window->SetTitle(title));
  std::atomic<bool> foundByTitle{false};
  std::thread stopper([&] {
    const auto found = test::FindWindowTitled(windows, title);
    foundByTitle = found.has_value();
    // Without the window the loop is ended all the same, and the test fails below.
    windows.PostWindowMessage(found.value_or(window->Ref()), {kStopMessage, 0, 0});
  });
  handler.Run();
  stopper.join();
  EXPECT_TRUE(foundByTitle);
  EXPECT_EQ(received.back(), kStopMessage);
}

}  // namespace
}  // namespace ostrel
