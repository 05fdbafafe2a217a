#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Process.h"

namespace ostrel {

// The console's lines on their way to standard output, written by a thread of
// their own. A console may stop taking lines for as long as its user likes
// (Ctrl+S in a terminal, a pipe nobody reads, a mouse selection in a Windows
// console with QuickEdit), and a write to it then blocks. The logs must never
// wait for that: the record writer posts its console lines here, which never
// waits for the console, and goes on with the next line from the receiver.
//
// The lines for standard error that a thread which must not wait has to say
// (the port's reader, a record's writer) take the same way, in the same
// order, under the same bounds.
//
// The queue is bounded. When it is full, further lines are dropped for the
// console alone (the logs have them); once the console takes lines again and
// the writer reaches the gap, one line on standard error says how many were
// not shown. A write to standard output that fails (standard output closed,
// its reader gone) ends the console's output for the rest of the run, with
// one line on standard error; standard output's lines posted after it are
// dropped, those for standard error still shown.
//
// Lines reach the console in the order they were posted. Post, PostError,
// Start and WaitUntilShown may be called from any thread, Finish from one at
// a time.
class TConsoleQueue {
 public:
  // A few thousand lines, so that a pause of some minutes loses nothing at a
  // receiver's pace; the byte bound keeps long echoed lines (a line may be
  // up to 64 KiB) from taking much memory.
  struct TLimits {
    std::size_t Lines = 4096;
    std::size_t Bytes = std::size_t{1} << 20;
  };

  // How long the end of a run waits for a console that takes no lines before
  // it drops what is left and ends anyway.
  static constexpr std::chrono::milliseconds kGracePeriod{2000};

  enum class TOutcome {
    Shown,   // every line taken was written
    Failed,  // a write failed; Failure() says why
    Stuck,   // the console took no line within the grace period
  };

  explicit TConsoleQueue(platform::Process& console) : TConsoleQueue(console, TLimits{}) {}
  TConsoleQueue(platform::Process& console, TLimits limits);
  TConsoleQueue(const TConsoleQueue&) = delete;
  TConsoleQueue& operator=(const TConsoleQueue&) = delete;
  // Finishes with the grace period unless Finish ran already; a writer still
  // stuck in a write after that is left to the end of the process.
  ~TConsoleQueue();

  // Starts the writing thread; Post starts it when it does not run yet. A
  // thread that cannot be started counts as a failed console.
  void Start() noexcept;

  // Takes the line for the console, or drops it when the queue is full, the
  // console failed or the queue is finished. Never waits for the console.
  void Post(std::string line);

  // Takes the line for standard error, or drops and counts it as Post does
  // when the queue is full; never waits for the console. False when no
  // writer will ever write it (the queue is finished, or its thread could
  // not start): a caller that may wait then writes it itself.
  bool PostError(std::string line);

  // Waits until every line taken so far has been written, the console failed
  // or the limit has passed; true unless the limit passed.
  bool WaitUntilShown(std::chrono::milliseconds limit);

  // The end of the run: takes no more lines, waits up to `grace` for the
  // writer to write the rest and ends it. When the console takes nothing
  // within that time, the rest is dropped; the writer, blocked in its write,
  // ends when that write returns and touches the console no more. Called
  // again, it waits up to `grace` for such a writer to end.
  TOutcome Finish(std::chrono::milliseconds grace);

  // Why the console's output ended, when a write failed.
  std::optional<std::string> Failure() const;
  // Lines dropped because the queue was full.
  std::uint64_t Dropped() const;

  // The line on standard error for a gap of `count` lines.
  static std::string DroppedReport(std::uint64_t count);

 private:
  struct TState;
  static void WriteLines(TState& state) noexcept;
  bool Take(std::string line, bool toError);
  void StartLocked(std::unique_lock<std::mutex>& lock) noexcept;

  // Shared with the writing thread, which may outlive this object when it is
  // stuck in a write at the end of the run.
  std::shared_ptr<TState> State_;
  std::thread Writer_;
  bool Finished_ = false;
};

}  // namespace ostrel
