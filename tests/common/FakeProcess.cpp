#include "FakeProcess.h"

#include "common/IoError.h"

namespace ostrel::test {

FakeProcess::FakeProcess(std::vector<std::string> arguments, std::string invokedName,
                         EventLog* events)
    : arguments_(std::move(arguments)), invokedName_(std::move(invokedName)), events_(events) {}

void FakeProcess::WriteLine(std::string_view line) {
  if (BeforeWrite) BeforeWrite(line);
  if (FailWrites) throw IoError("console write refused");
  {
    std::lock_guard lock(guard_);
    if (FailAtLine && lines_.size() == *FailAtLine) throw IoError("standard output failed");
    if (!failPrefix_.empty() && line.starts_with(failPrefix_)) {
      throw IoError("standard output closed");
    }
    lines_.emplace_back(line);
  }
  if (events_ != nullptr) events_->Add("console: " + std::string(line));
}

void FakeProcess::WriteErrorLine(std::string_view line) noexcept {
  try {
    std::lock_guard lock(guard_);
    errorLines_.emplace_back(line);
  } catch (...) {
  }
}

std::vector<std::string> FakeProcess::Lines() const {
  std::lock_guard lock(guard_);
  return lines_;
}

std::vector<std::string> FakeProcess::ErrorLines() const {
  std::lock_guard lock(guard_);
  return errorLines_;
}

void FakeProcess::Clear() {
  std::lock_guard lock(guard_);
  lines_.clear();
}

void FakeProcess::FailLinesStartingWith(std::string text) {
  std::lock_guard lock(guard_);
  failPrefix_ = std::move(text);
}

}  // namespace ostrel::test
