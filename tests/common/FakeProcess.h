#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Process.h"
#include "tests/common/EventLog.h"

namespace ostrel::test {

// A command line, and a standard output and error that collect lines. Every
// line written reaches the event log as "console: <line>" when one is given.
// Writing to standard output can be made to fail in several ways; each throws
// IoError as a closed console does. Threads may write at once.
class FakeProcess : public platform::Process {
 public:
  // Argument 0 is the executable's path; the rest are the words.
  explicit FakeProcess(std::vector<std::string> arguments = {"ostrel"},
                       std::string invokedName = "ostrel", EventLog* events = nullptr);

  const std::vector<std::string>& Arguments() const override { return arguments_; }
  std::string InvokedName() const override { return invokedName_; }
  void WriteLine(std::string_view line) override;
  void WriteErrorLine(std::string_view line) noexcept override;
  platform::SystemFamily Family() const override { return SystemFamilyShown; }

  std::vector<std::string> Lines() const;
  std::vector<std::string> ErrorLines() const;
  void Clear();

  // The system whose advice the program gives.
  platform::SystemFamily SystemFamilyShown = platform::SystemFamily::Posix;
  // The line with this index (0-based, among those written) fails.
  std::optional<std::size_t> FailAtLine;
  // Every line fails while set.
  std::atomic<bool> FailWrites{false};
  // A line that begins with this text fails (when not empty).
  void FailLinesStartingWith(std::string text);
  // Runs inside WriteLine before the line is stored; it may throw to make the
  // write fail.
  std::function<void(std::string_view)> BeforeWrite;

 private:
  std::vector<std::string> arguments_;
  std::string invokedName_;
  EventLog* events_;
  mutable std::mutex guard_;
  std::string failPrefix_;
  std::vector<std::string> lines_;
  std::vector<std::string> errorLines_;
};

}  // namespace ostrel::test
