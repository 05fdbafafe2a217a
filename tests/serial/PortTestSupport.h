#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "serial/COMportU.h"

namespace ostrel::test {

// Names a parameterised test after its case's name field.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// Polls until done() holds; false when the generous deadline passed first.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The receiver of OnData: every line with the thread it came on.
class LineCollector {
 public:
  void Receive(TCOMport&, std::string_view line) {
    std::lock_guard lock(guard_);
    lines_.emplace_back(line);
    threads_.push_back(std::this_thread::get_id());
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(guard_);
    return lines_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(guard_);
    return threads_;
  }
  std::size_t Count() {
    std::lock_guard lock(guard_);
    return lines_.size();
  }
  bool WaitForCount(std::size_t count) {
    return WaitFor([&] { return Count() >= count; });
  }

 private:
  std::mutex guard_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

}  // namespace ostrel::test
