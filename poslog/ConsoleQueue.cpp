#include "poslog/ConsoleQueue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <utility>

namespace ostrel {

struct TConsoleQueue::TState {
  TState(platform::Process& console, TLimits limits) : Console(console), Limits(limits) {}

  struct TLine {
    std::string Text;
    bool ToError = false;
    // Lines dropped between the one before it and this one: the gap the
    // report on standard error stands for, just before this line is shown.
    std::uint64_t DroppedBefore = 0;
  };

  platform::Process& Console;
  const TLimits Limits;

  std::mutex Guard;
  // Every change below is announced here: the writer waits for lines, the
  // end of the run and WaitUntilShown for the writer.
  std::condition_variable Changed;
  std::deque<TLine> Lines;
  std::size_t Bytes = 0;
  // Dropped since the last line taken; reported before the next line taken,
  // or on their own once the writer has caught up.
  std::uint64_t DroppedSinceLastLine = 0;
  std::uint64_t DroppedTotal = 0;
  bool Started = false;
  bool Writing = false;
  bool Closed = false;
  // The end of the run did not wait for the writer: it must not touch the
  // console again, which may be gone when its write returns.
  bool Abandoned = false;
  bool WriterEnded = false;
  std::optional<std::string> Failure;

  // A writer runs, or will run once a line is taken.
  bool WillWrite() const { return !Closed && !(Failure && !Started); }

  // Standard output failed: its lines still waiting are dropped, those for
  // standard error stay.
  void DropOutputLines() {
    std::erase_if(Lines, [](const TLine& line) { return !line.ToError; });
    Bytes = 0;
    for (const TLine& line : Lines) Bytes += line.Text.size();
  }

  // Nothing taken is waiting to be written, or it never will be.
  bool Settled() const {
    return WriterEnded || (Lines.empty() && !Writing && (DroppedSinceLastLine == 0 || !Started));
  }
};

TConsoleQueue::TConsoleQueue(platform::Process& console, TLimits limits)
    : State_(std::make_shared<TState>(console, limits)) {}

TConsoleQueue::~TConsoleQueue() {
  Finish(Finished_ ? std::chrono::milliseconds::zero() : kGracePeriod);
  // Blocked in a write that may never return: the thread keeps the state
  // alive by itself and ends with its write or with the process.
  if (Writer_.joinable()) Writer_.detach();
}

std::string TConsoleQueue::DroppedReport(std::uint64_t count) {
  return "ostrel: " + std::to_string(count) + (count == 1 ? " line was" : " lines were") +
         " not shown on the console while it was blocked";
}

void TConsoleQueue::Start() noexcept {
  std::unique_lock lock(State_->Guard);
  StartLocked(lock);
}

void TConsoleQueue::StartLocked(std::unique_lock<std::mutex>& lock) noexcept {
  TState& state = *State_;
  if (state.Started || state.Closed || state.Failure) return;
  try {
    // The thread owns a share of the state: a writer left behind at the end
    // of the run still finds it when its write returns.
    Writer_ = std::thread([shared = State_] { WriteLines(*shared); });
    state.Started = true;
  } catch (const std::exception& error) {
    state.Failure = std::string("the console's thread could not start: ") + error.what();
    state.Lines.clear();
    state.Bytes = 0;
    lock.unlock();
    state.Console.WriteErrorLine("ostrel: " + *state.Failure);
    lock.lock();
  }
}

void TConsoleQueue::Post(std::string line) {
  Take(std::move(line), false);
}

bool TConsoleQueue::PostError(std::string line) {
  return Take(std::move(line), true);
}

// False when the line will never be written by the queue's writer.
bool TConsoleQueue::Take(std::string line, bool toError) {
  TState& state = *State_;
  {
    std::unique_lock lock(state.Guard);
    if (!state.WillWrite()) return false;
    // Standard output's lines end with its failure.
    if (state.Failure && !toError) return false;
    StartLocked(lock);
    if (!state.WillWrite()) return false;
    // An empty queue always takes the line, however long it is.
    if (!state.Lines.empty() && (state.Lines.size() >= state.Limits.Lines ||
                                 state.Bytes + line.size() > state.Limits.Bytes)) {
      ++state.DroppedSinceLastLine;
      ++state.DroppedTotal;
      return true;
    }
    state.Bytes += line.size();
    state.Lines.push_back({std::move(line), toError, std::exchange(state.DroppedSinceLastLine, 0)});
  }
  state.Changed.notify_all();
  return true;
}

bool TConsoleQueue::WaitUntilShown(std::chrono::milliseconds limit) {
  TState& state = *State_;
  std::unique_lock lock(state.Guard);
  return state.Changed.wait_for(lock, limit, [&state] { return state.Settled(); });
}

TConsoleQueue::TOutcome TConsoleQueue::Finish(std::chrono::milliseconds grace) {
  TState& state = *State_;
  Finished_ = true;
  std::unique_lock lock(state.Guard);
  state.Closed = true;
  state.Changed.notify_all();
  // The writer ends once it has written the rest (or failed).
  const bool ended =
      state.Changed.wait_for(lock, grace, [&state] { return state.WriterEnded || !state.Started; });
  if (!ended) {
    state.Abandoned = true;
    state.Lines.clear();
    state.Bytes = 0;
  }
  const bool failed = state.Failure.has_value();
  const bool abandoned = state.Abandoned;
  lock.unlock();
  if (ended && Writer_.joinable()) Writer_.join();
  if (failed) return TOutcome::Failed;
  return abandoned ? TOutcome::Stuck : TOutcome::Shown;
}

std::optional<std::string> TConsoleQueue::Failure() const {
  std::lock_guard lock(State_->Guard);
  return State_->Failure;
}

std::uint64_t TConsoleQueue::Dropped() const {
  std::lock_guard lock(State_->Guard);
  return State_->DroppedTotal;
}

// The writing thread. Each turn takes the next line (with the gap before it)
// under the lock and writes it without: a console that blocks holds up this
// thread alone.
void TConsoleQueue::WriteLines(TState& state) noexcept {
  try {
    std::unique_lock lock(state.Guard);
    for (;;) {
      state.Changed.wait(lock, [&state] {
        return state.Abandoned || state.Closed || !state.Lines.empty() ||
               state.DroppedSinceLastLine > 0;
      });
      if (state.Abandoned) break;
      std::optional<std::string> text;
      bool toError = false;
      std::uint64_t gap = 0;
      if (!state.Lines.empty()) {
        TState::TLine line = std::move(state.Lines.front());
        state.Lines.pop_front();
        state.Bytes -= line.Text.size();
        text = std::move(line.Text);
        toError = line.ToError;
        gap = line.DroppedBefore;
      } else if (state.DroppedSinceLastLine > 0) {
        // The lines dropped last have no line after them that could carry
        // their report.
        gap = std::exchange(state.DroppedSinceLastLine, 0);
      } else {
        break;  // closed, and everything written
      }
      state.Writing = true;
      lock.unlock();

      std::optional<std::string> failure;
      if (gap > 0) state.Console.WriteErrorLine(DroppedReport(gap));
      if (text && toError) {
        state.Console.WriteErrorLine(*text);
      } else if (text) {
        try {
          state.Console.WriteLine(*text);
        } catch (const std::exception& error) {
          failure = error.what();
        } catch (...) {
          failure = "cannot write to standard output";
        }
      }

      lock.lock();
      if (failure && !state.Abandoned) {
        // The logs go on without the console; what it still had for
        // standard output is dropped, and the writer goes on with the lines
        // for standard error.
        state.Failure = failure;
        state.DropOutputLines();
        state.DroppedSinceLastLine = 0;
        lock.unlock();
        state.Console.WriteErrorLine("ostrel: the console shows no more lines (" + *failure +
                                     "); the logs go on");
        lock.lock();
      }
      state.Writing = false;
      state.Changed.notify_all();
    }
    state.WriterEnded = true;
    lock.unlock();
    state.Changed.notify_all();
  } catch (...) {
    // Only the lock itself could fail here; the run's end will not wait for
    // a writer that never says it ended beyond its grace period.
  }
}

}  // namespace ostrel
