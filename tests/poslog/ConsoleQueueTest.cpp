// The console's queue against a console that takes lines only when the test
// lets it: no test sleeps and looks, each waits for the write it means.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/IoError.h"
#include "platform/Process.h"
#include "poslog/ConsoleQueue.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr std::chrono::seconds kSafetyNet{60};

// Standard output and error in one journal ("out: ...", "err: ..."). A write
// to standard output waits for a permit from the test, as a console paused
// with Ctrl+S waits for Ctrl+Q; standard error waits too when both are on one
// terminal (ErrorsWait), and never otherwise.
class HeldConsole : public platform::Process {
 public:
  const std::vector<std::string>& Arguments() const override { return arguments_; }
  std::string InvokedName() const override { return "ostrel"; }
  platform::SystemFamily Family() const override { return platform::SystemFamily::Posix; }

  void WriteLine(std::string_view line) override {
    std::unique_lock lock(guard_);
    ++begun_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return permits_ != 0; });
    if (permits_ > 0) --permits_;
    if (begun_ == failAt_) throw IoError("standard output closed");
    journal_.push_back("out: " + std::string(line));
    changed_.notify_all();
  }

  void WriteErrorLine(std::string_view line) noexcept override {
    std::unique_lock lock(guard_);
    if (ErrorsWait) {
      ++begun_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return permits_ != 0; });
      if (permits_ > 0) --permits_;
    }
    journal_.push_back("err: " + std::string(line));
    changed_.notify_all();
  }

  // Set before the queue is made.
  bool ErrorsWait = false;

  // Writes wait from now on; Allow lets that many more through.
  void Hold() { SetPermits(0); }
  void Allow(int writes) { SetPermits(permits_ + writes); }
  void Release() { SetPermits(-1); }
  // The write with this number (from 1) fails, as a closed standard output.
  void FailAt(int write) {
    std::lock_guard lock(guard_);
    failAt_ = write;
  }

  // Waits until this many writes have begun (the last may be waiting).
  bool WaitForWrites(int count) {
    std::unique_lock lock(guard_);
    return changed_.wait_for(lock, kSafetyNet, [&] { return begun_ >= count; });
  }

  // Waits until the journal holds this many lines.
  bool WaitForJournal(std::size_t count) {
    std::unique_lock lock(guard_);
    return changed_.wait_for(lock, kSafetyNet, [&] { return journal_.size() >= count; });
  }

  Strings Journal() const {
    std::lock_guard lock(guard_);
    return journal_;
  }

 private:
  void SetPermits(int permits) {
    {
      std::lock_guard lock(guard_);
      permits_ = permits;
    }
    changed_.notify_all();
  }

  std::vector<std::string> arguments_{"ostrel"};
  mutable std::mutex guard_;
  std::condition_variable changed_;
  int permits_ = -1;  // -1: any number
  int begun_ = 0;
  int failAt_ = 0;
  Strings journal_;
};

std::string Out(std::string_view line) {
  return "out: " + std::string(line);
}

std::string Err(std::uint64_t dropped) {
  return "err: " + TConsoleQueue::DroppedReport(dropped);
}

std::string Err(std::string_view line) {
  return "err: " + std::string(line);
}

TEST(ConsoleQueueTest, PostNeverWaitsForABlockedConsoleAndKeepsTheOrder) {
  HeldConsole console;
  console.Hold();
  TConsoleQueue queue(console);
  queue.Post("line 0");
  ASSERT_TRUE(console.WaitForWrites(1));
  Strings expected = {Out("line 0")};
  for (int i = 1; i < 1000; ++i) {
    queue.Post("line " + std::to_string(i));
    expected.push_back(Out("line " + std::to_string(i)));
  }
  EXPECT_TRUE(console.Journal().empty());

  console.Release();
  ASSERT_TRUE(queue.WaitUntilShown(kSafetyNet));
  EXPECT_EQ(console.Journal(), expected);
  EXPECT_EQ(queue.Dropped(), 0u);
}

// Three lines fit. The report of each gap comes where the lines are missing,
// once the console has shown what came before them; a gap at the end is
// reported once the writer has caught up.
TEST(ConsoleQueueTest, AFullQueueDropsLinesAndReportsEachGapInItsPlace) {
  HeldConsole console;
  console.Hold();
  TConsoleQueue queue(console, {.Lines = 3});
  queue.Post("a");
  ASSERT_TRUE(console.WaitForWrites(1));  // a is being written, the queue empty
  for (const char* line : {"b", "c", "d", "e", "f"}) queue.Post(line);
  EXPECT_EQ(queue.Dropped(), 2u);  // e and f

  console.Allow(2);
  // a and b written, c being written; d, g and h fill the queue.
  ASSERT_TRUE(console.WaitForWrites(3));
  for (const char* line : {"g", "h", "i"}) queue.Post(line);
  EXPECT_EQ(queue.Dropped(), 3u);

  console.Release();
  ASSERT_TRUE(queue.WaitUntilShown(kSafetyNet));
  EXPECT_EQ(console.Journal(),
            (Strings{Out("a"), Out("b"), Out("c"), Out("d"), Err(2), Out("g"), Out("h"), Err(1)}));
  EXPECT_EQ(Err(1), "err: ostrel: 1 line was not shown on the console while it was blocked");
}

// A long line from the receiver (up to 64 KiB) fills the byte bound at
// once; an empty queue still takes it.
TEST(ConsoleQueueTest, TheByteBoundDropsButAnEmptyQueueTakesAnyLine) {
  HeldConsole console;
  console.Hold();
  TConsoleQueue queue(console, {.Lines = 100, .Bytes = 10});
  queue.Post("first");
  ASSERT_TRUE(console.WaitForWrites(1));
  const std::string longLine(100, 'x');
  for (const std::string& line : {longLine, std::string("y")}) queue.Post(line);
  console.Allow(2);
  ASSERT_TRUE(console.WaitForJournal(3));  // first, the long line and the report of y
  queue.Post("a");
  ASSERT_TRUE(console.WaitForWrites(3));  // a is being written, the queue empty
  for (const char* line : {"12345", "67890", "z"}) queue.Post(line);  // ten bytes fit
  console.Release();
  ASSERT_TRUE(queue.WaitUntilShown(kSafetyNet));
  EXPECT_EQ(console.Journal(), (Strings{Out("first"), Out(longLine), Err(1), Out("a"), Out("12345"),
                                        Out("67890"), Err(1)}));
}

TEST(ConsoleQueueTest, FinishShowsTheRestWithinTheGracePeriod) {
  HeldConsole console;
  console.Hold();
  TConsoleQueue queue(console);
  for (const char* line : {"a", "b", "c"}) queue.Post(line);
  ASSERT_TRUE(console.WaitForWrites(1));
  std::thread resume([&console] { console.Release(); });
  EXPECT_EQ(queue.Finish(kSafetyNet), TConsoleQueue::TOutcome::Shown);
  resume.join();
  queue.Post("after the end");
  EXPECT_EQ(console.Journal(), (Strings{Out("a"), Out("b"), Out("c")}));
}

// The end of a run gives a console that takes nothing the grace period and
// no more. The writer, still in its write, ends once that returns and writes
// nothing after it.
TEST(ConsoleQueueTest, FinishGivesUpOnAConsoleThatTakesNothing) {
  HeldConsole console;
  console.Hold();
  TConsoleQueue queue(console);
  for (const char* line : {"a", "b"}) queue.Post(line);
  ASSERT_TRUE(console.WaitForWrites(1));
  // Short: giving up is what is tested, and the console is held throughout.
  EXPECT_EQ(queue.Finish(50ms), TConsoleQueue::TOutcome::Stuck);
  queue.Post("after the end");

  console.Release();
  EXPECT_EQ(queue.Finish(kSafetyNet), TConsoleQueue::TOutcome::Stuck);
  EXPECT_EQ(console.Journal(), Strings{Out("a")});
}

TEST(ConsoleQueueTest, AFailedWriteEndsTheConsoleWithOneLineOnStandardError) {
  HeldConsole console;
  console.FailAt(2);
  TConsoleQueue queue(console);
  for (const char* line : {"1", "2", "3", "4"}) queue.Post(line);
  ASSERT_TRUE(queue.WaitUntilShown(kSafetyNet));
  queue.Post("5");
  EXPECT_EQ(queue.Finish(kSafetyNet), TConsoleQueue::TOutcome::Failed);
  EXPECT_EQ(queue.Failure(), "standard output closed");
  EXPECT_EQ(console.Journal(),
            (Strings{Out("1"),
                     "err: ostrel: the console shows no more lines (standard output closed); the "
                     "logs go on"}));
}

// Lines for standard error from a thread that must not wait (the port's
// reader) take the queue as the records do: in their place among them, under
// the same bound, counted in the same gaps, on a terminal that holds both.
TEST(ConsoleQueueTest, ErrorLinesNeverWaitAndKeepTheirPlace) {
  HeldConsole console;
  console.ErrorsWait = true;
  console.Hold();
  TConsoleQueue queue(console, {.Lines = 2});
  queue.Post("a");
  ASSERT_TRUE(console.WaitForWrites(1));  // a is being written, the queue empty
  EXPECT_TRUE(queue.PostError("settings restored"));
  queue.Post("b");
  EXPECT_TRUE(queue.PostError("reception stopped"));  // the queue is full
  EXPECT_EQ(queue.Dropped(), 1u);
  EXPECT_TRUE(console.Journal().empty());

  console.Release();
  ASSERT_TRUE(queue.WaitUntilShown(kSafetyNet));
  EXPECT_EQ(console.Journal(), (Strings{Out("a"), Err("settings restored"), Out("b"), Err(1)}));
  EXPECT_EQ(queue.Finish(kSafetyNet), TConsoleQueue::TOutcome::Shown);
  // No writer is left: the caller says it itself.
  EXPECT_FALSE(queue.PostError("closing the port failed"));
}

// Standard output that fails ends its own lines, not those for standard
// error: the reasons a reader stopped still reach the user.
TEST(ConsoleQueueTest, ErrorLinesOutliveAFailedStandardOutput) {
  HeldConsole console;
  console.FailAt(2);
  console.Hold();
  TConsoleQueue queue(console);
  queue.Post("1");
  ASSERT_TRUE(console.WaitForWrites(1));
  queue.Post("2");
  EXPECT_TRUE(queue.PostError("first"));
  queue.Post("3");
  console.Release();
  ASSERT_TRUE(queue.WaitUntilShown(kSafetyNet));
  EXPECT_TRUE(queue.PostError("second"));
  queue.Post("4");
  EXPECT_EQ(queue.Finish(kSafetyNet), TConsoleQueue::TOutcome::Failed);
  EXPECT_EQ(console.Journal(),
            (Strings{Out("1"),
                     "err: ostrel: the console shows no more lines (standard output closed); the "
                     "logs go on",
                     Err("first"), Err("second")}));
}

}  // namespace
}  // namespace ostrel::test
