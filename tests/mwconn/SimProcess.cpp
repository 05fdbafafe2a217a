#include "SimProcess.h"

#include <atomic>

namespace ostrel::test {

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return "_t" + std::to_string(CurrentProcessId()) + "_" + std::to_string(++counter);
}

SimProcess::SimProcess(const std::vector<std::string>& arguments)
    : Child_(StartChild(MWCONN_SIM_PATH, arguments)), Reader_([this] { ReadOutput(); }) {
  FirstLine_ = NextLine().value_or("");
}

SimProcess::~SimProcess() {
  Child_->CloseInput();
  if (!Child_->WaitForExit(kPatience)) Child_->Kill();
  Reader_.join();  // the child's output has ended
}

void SimProcess::ReadOutput() {
  std::string pending;
  char buffer[512];
  for (;;) {
    const std::size_t count = Child_->Read(buffer, sizeof buffer);
    std::lock_guard lock(Mutex_);
    if (count == 0) {
      Ended_ = true;
      Arrived_.notify_all();
      return;
    }
    pending.append(buffer, count);
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Lines_.push_back(std::move(line));
      pending.erase(0, end + 1);
    }
    Arrived_.notify_all();
  }
}

std::optional<std::string> SimProcess::NextLine(std::chrono::milliseconds timeout) {
  std::unique_lock lock(Mutex_);
  if (!Arrived_.wait_for(lock, timeout, [this] { return !Lines_.empty() || Ended_; }) ||
      Lines_.empty()) {
    return std::nullopt;
  }
  std::string line = std::move(Lines_.front());
  Lines_.pop_front();
  return line;
}

std::string SimProcess::Command(std::string_view line) {
  Child_->Write(std::string(line) + "\n");
  return NextLine().value_or("");
}

}  // namespace ostrel::test
