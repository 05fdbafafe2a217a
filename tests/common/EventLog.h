#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ostrel::test {

// What happened, in order, across the doubles that share it ("window
// destroyed", "console: <line>", "<file>: <bytes>", ...). Threads may add at
// once.
class EventLog {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(guard_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(guard_);
    return entries_;
  }
  void Clear() {
    std::lock_guard lock(guard_);
    entries_.clear();
  }

 private:
  mutable std::mutex guard_;
  std::vector<std::string> entries_;
};

}  // namespace ostrel::test
