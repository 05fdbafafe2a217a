/*
 * Runs the native window system with windows that record the messages they receive. Most tests
 * title a window, find it again by that title, post to the reference found and dispatch until the
 * message is recorded. What already waits is dispatched before the post, so that the check that
 * follows concerns the posted message. Waiting is tested with a time limit and with a message
 * posted by a second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/Platform.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WindowTestSupport.h"

namespace ostrel {
namespace {

using test::DispatchAll;
using test::DispatchUntil;
using test::FindWindowTitled;
using test::RecordingWindow;

class WindowSystemTest : public ::testing::Test {
 protected:
  // The process number keeps test programs that run at the same time from finding each other's
  // windows. In process 4711, Title("walk") gives "WINDOW:Ostrel test 4711 walk".
  std::string Title(std::string_view what) const {
    return "WINDOW:Ostrel test " + std::to_string(test::ProcessNumber()) + " " + std::string(what);
  }

  platform::WindowSystem& windows = platform::Native().windows;
};

TEST_F(WindowSystemTest, TitledWindowIsFoundByTheWalkAndReceivesPostedMessages) {
  RecordingWindow window(windows);
  ASSERT_TRUE(window.Exists());
  const std::string title = Title("walk");
  // Not found before it is titled, so the later match is due to SetTitle.
  EXPECT_FALSE(FindWindowTitled(windows, title));
  ASSERT_TRUE(window.Window().SetTitle(title));

  const auto found = FindWindowTitled(windows, title);
  ASSERT_TRUE(found);
  DispatchAll(windows);
  // The negative value shows that the sign of LParam survives the trip.
  ASSERT_TRUE(windows.PostWindowMessage(*found, {0x3363, 0x1234, -5}));
  ASSERT_TRUE(DispatchUntil(windows, [&] { return !window.Received.empty(); }));
  ASSERT_EQ(window.Received.size(), 1u);
  EXPECT_EQ(window.Received[0].Number, 0x3363u);
  EXPECT_EQ(window.Received[0].WParam, 0x1234u);
  EXPECT_EQ(window.Received[0].LParam, -5);
}

TEST_F(WindowSystemTest, TitlesAreCaseSensitiveAndWindowTextTruncates) {
  RecordingWindow upper(windows);
  RecordingWindow lower(windows);
  const std::string title = Title("Case");
  ASSERT_TRUE(upper.Window().SetTitle(title));
  // The two titles differ only in the case of one letter.
  ASSERT_TRUE(lower.Window().SetTitle(Title("case")));
  const auto found = FindWindowTitled(windows, title);
  ASSERT_TRUE(found);
  EXPECT_EQ(windows.WindowTextLength(*found), static_cast<int>(title.size()));

  // Filled with x, so that a missing terminator would show. The size of 5 includes the NUL, which
  // leaves room for the four characters "WIND", and the result counts only those.
  char shortBuffer[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(windows.WindowText(*found, shortBuffer, 5), 4);
  EXPECT_EQ(std::string(shortBuffer), title.substr(0, 4));

  DispatchAll(windows);
  ASSERT_TRUE(windows.PostWindowMessage(*found, {0x3001, 0, 0}));
  ASSERT_TRUE(DispatchUntil(windows, [&] { return !upper.Received.empty(); }));
  // Dispatches whatever still waits, so that a message sent to the wrong window would be recorded
  // before the check below.
  DispatchAll(windows);
  EXPECT_TRUE(lower.Received.empty());
}

TEST_F(WindowSystemTest, MessagePostedToOwnWindowIsDispatchedEvenWithoutTitle) {
  RecordingWindow window(windows);
  ASSERT_TRUE(window.Exists());
  DispatchAll(windows);
  ASSERT_TRUE(windows.PostWindowMessage(window.Window().Ref(), {0x3002, 7, 8}));
  ASSERT_TRUE(DispatchUntil(windows, [&] { return !window.Received.empty(); }));
  EXPECT_EQ(window.Received[0].Number, 0x3002u);
  // False means that nothing was left to dispatch, so the one post did not leave a second message
  // behind.
  EXPECT_FALSE(windows.DispatchOneMessage());
}

TEST_F(WindowSystemTest, RetitledWindowKeepsWhatWaitsAndAnswersToTheNewTitleOnly) {
  RecordingWindow window(windows);
  const std::string before = Title("before");
  const std::string after = Title("after");
  ASSERT_TRUE(window.Window().SetTitle(before));
  const auto found = FindWindowTitled(windows, before);
  ASSERT_TRUE(found);
  DispatchAll(windows);
  // Posted under the old title and dispatched only after the change: a waiting message belongs to
  // the window, not to its title.
  ASSERT_TRUE(windows.PostWindowMessage(*found, {0x3003, 0, 0}));

  ASSERT_TRUE(window.Window().SetTitle(after));
  EXPECT_FALSE(FindWindowTitled(windows, before));
  EXPECT_TRUE(FindWindowTitled(windows, after));
  ASSERT_TRUE(DispatchUntil(windows, [&] { return !window.Received.empty(); }));
  EXPECT_EQ(window.Received[0].Number, 0x3003u);
}

TEST_F(WindowSystemTest, DestroyedWindowLeavesTheWalk) {
  RecordingWindow window(windows);
  const std::string title = Title("gone");
  ASSERT_TRUE(window.Window().SetTitle(title));
  ASSERT_TRUE(FindWindowTitled(windows, title));
  // The recording object lives on, so the title must vanish through Destroy and not through the
  // end of the scope.
  window.Destroy();
  EXPECT_FALSE(FindWindowTitled(windows, title));
}

TEST_F(WindowSystemTest, WaitWithLimitReturnsWhenNothingArrives) {
  RecordingWindow window(windows);
  DispatchAll(windows);
  windows.WaitForMessage(std::chrono::milliseconds(20));
  // A limit of zero must return as well, not wait without end.
  windows.WaitForMessage(std::chrono::milliseconds(0));
  EXPECT_TRUE(window.Received.empty());
}

TEST_F(WindowSystemTest, WaitWakesForAMessageFromAnotherThread) {
  RecordingWindow window(windows);
  const std::string title = Title("thread");
  ASSERT_TRUE(window.Window().SetTitle(title));
  DispatchAll(windows);
  std::atomic<bool> posted{false};
  // Only the lookup and the post happen on this thread; dispatching stays with the thread that
  // made the window.
  std::thread poster([&] {
    const auto found = FindWindowTitled(windows, title);
    posted = found && windows.PostWindowMessage(*found, {0x3004, 0, 0});
  });
  const bool received = DispatchUntil(windows, [&] { return !window.Received.empty(); });
  // Joined before any check, because destroying a thread that is still joinable ends the program,
  // and because posted is final only after the join.
  poster.join();
  EXPECT_TRUE(posted);
  EXPECT_TRUE(received);
}

}  // namespace
}  // namespace ostrel
