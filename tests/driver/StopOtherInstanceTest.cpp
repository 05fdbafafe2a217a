#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HandlerFixture.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WindowTestSupport.h"
#ifndef _WIN32
#include "tests/platform/OtherUser.h"
#endif

namespace ostrel {
namespace {

using test::HandlerOnCommandLine;

// The running side of instances, stood up with the platform layer: mutexes
// and control windows under given names, and the stop messages each window
// received.
class RunningSide {
 public:
  explicit RunningSide(platform::Platform& native) : native_(native) {}

  void HoldMutex(std::int32_t port) {
    mutexes_.push_back(native_.objects.CreateMutexObject(InstanceMutexName(port), true));
    ASSERT_NE(mutexes_.back(), nullptr);
  }

  void OpenWindow(const std::string& title) {
    auto window = std::make_unique<StopCounter>();
    window->Window = native_.windows.CreateControlWindow(
        [counter = window.get()](const platform::WindowMessage& message) {
          if (message.Number == kStopMessage) {
            counter->Stops.push_back(message);
            return std::intptr_t{0};
          }
          return counter->Window->DefaultProcedure(message);
        });
    ASSERT_NE(window->Window, nullptr);
    ASSERT_TRUE(window->Window->SetTitle(title));
    windows_[title] = std::move(window);
  }

  // Stop messages per window title, after dispatching all that waits.
  std::map<std::string, int> Stops() {
    test::DispatchAll(native_.windows);
    std::map<std::string, int> stops;
    for (const auto& [title, window] : windows_) {
      stops[title] = static_cast<int>(window->Stops.size());
      for (const auto& message : window->Stops) {
        EXPECT_EQ(message.WParam, 0u);
        EXPECT_EQ(message.LParam, 0);
      }
    }
    return stops;
  }

 private:
  struct StopCounter {
    std::unique_ptr<platform::ControlWindow> Window;
    std::vector<platform::WindowMessage> Stops;
  };

  platform::Platform& native_;
  std::vector<std::unique_ptr<platform::KernelObject>> mutexes_;
  std::map<std::string, std::unique_ptr<StopCounter>> windows_;
};

class StopOtherInstanceTest : public ::testing::Test {
 protected:
  // Port numbers of this test program only.
  std::int32_t Port(int index) const { return test::ProcessNumber() * 10 + index; }

  void SetUp() override { test::DispatchAll(platform::Native().windows); }

  void StopFromHelpHandler(std::int32_t port) {
    HandlerOnCommandLine quitting({"-h"});
    quitting.Construct().StopOtherInstance(port);
  }

  RunningSide running{platform::Native()};
};

TEST_F(StopOtherInstanceTest, PostsTheStopToThatPortsWindowOnly) {
  const std::int32_t port = Port(1);
  running.HoldMutex(port);
  running.HoldMutex(Port(2));
  running.OpenWindow(ControlWindowTitle(port));
  running.OpenWindow(ControlWindowTitle(Port(2)));
  running.OpenWindow("window:ostrel com" + std::to_string(port));
  running.OpenWindow("WINDOW:OSTREL COM" + std::to_string(port));

  StopFromHelpHandler(port);
  EXPECT_EQ(running.Stops(), (std::map<std::string, int>{
                                 {ControlWindowTitle(port), 1},
                                 {ControlWindowTitle(Port(2)), 0},
                                 {"window:ostrel com" + std::to_string(port), 0},
                                 {"WINDOW:OSTREL COM" + std::to_string(port), 0},
                             }));
}

TEST_F(StopOtherInstanceTest, QuitOptionStopsTheInstanceFromTheConstructor) {
  const std::int32_t port = Port(3);
  running.HoldMutex(port);
  running.OpenWindow(ControlWindowTitle(port));

  HandlerOnCommandLine quitting({"-quit", "-port", std::to_string(port)});
  EXPECT_EQ(quitting.Construct().StatusCode, TStatusCode::QuitRequested);
  EXPECT_EQ(running.Stops()[ControlWindowTitle(port)], 1);
}

TEST_F(StopOtherInstanceTest, PostsNothingWithoutTheMutex) {
  const std::int32_t port = Port(4);
  running.OpenWindow(ControlWindowTitle(port));
  StopFromHelpHandler(port);
  EXPECT_EQ(running.Stops()[ControlWindowTitle(port)], 0);
}

TEST_F(StopOtherInstanceTest, TitleIsComparedTrimmed) {
  const std::int32_t port = Port(5);
  running.HoldMutex(port);
  const std::string padded = " " + ControlWindowTitle(port) + "\t";
  running.OpenWindow(padded);
  StopFromHelpHandler(port);
  EXPECT_EQ(running.Stops()[padded], 1);
}

TEST_F(StopOtherInstanceTest, MutexWithoutMatchingWindowPostsNothing) {
  const std::int32_t port = Port(6);
  running.HoldMutex(port);
  running.OpenWindow(ControlWindowTitle(port) + "0");
  StopFromHelpHandler(port);
  EXPECT_EQ(running.Stops()[ControlWindowTitle(port) + "0"], 0);
}

#ifndef _WIN32
// Another local user runs an instance on the same port number (with a
// receiver of their own): it takes the names first, yet this user's instance
// still starts, and each user's -quit stops only their own instance.
TEST_F(StopOtherInstanceTest, AnotherUsersInstanceOnThePortIsSeparate) {
  if (!test::CanActAsAnotherUser()) GTEST_SKIP() << "needs root to act as another user";
  const std::int32_t port = Port(7);
  std::optional<RunningSide> theirs;
  test::OtherUser other({
      [&] {
        theirs.emplace(platform::Native());
        theirs->HoldMutex(port);
        theirs->OpenWindow(ControlWindowTitle(port));
        return !::testing::Test::HasFailure();
      },
      [&] { return theirs->Stops()[ControlWindowTitle(port)] == 0; },
      [&] {
        StopFromHelpHandler(port);
        return theirs->Stops()[ControlWindowTitle(port)] == 1;
      },
  });
  ASSERT_TRUE(other.Next());

  running.HoldMutex(port);
  running.OpenWindow(ControlWindowTitle(port));
  StopFromHelpHandler(port);
  EXPECT_EQ(running.Stops()[ControlWindowTitle(port)], 1);
  EXPECT_TRUE(other.Next()) << "the other user's instance got our stop";
  EXPECT_TRUE(other.Next()) << "the other user's -quit did not stop their own instance";
  EXPECT_EQ(running.Stops()[ControlWindowTitle(port)], 1);
}
#endif

}  // namespace
}  // namespace ostrel
