#pragma once

// mwconn-sim as a child of the test: its standard input takes commands, its
// output is collected line by line on a reader thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PipedChild.h"

namespace ostrel::test {

// Generous: Wine starts a process slowly, and the machine is shared.
inline constexpr std::chrono::seconds kPatience{60};

// An instance suffix no other test program and no other test uses.
std::string UniqueSuffix();

class SimProcess {
 public:
  // Starts the simulator and waits for its first line ("ready: ..." when its
  // objects exist; an error, or nothing, when it failed).
  explicit SimProcess(const std::vector<std::string>& arguments);
  // Ends the simulator (end of input; killed if it does not end).
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& FirstLine() const { return FirstLine_; }

  // Sends one command line and returns the line it answered, empty when none
  // came.
  std::string Command(std::string_view line);

  // The next line of output, none at its end or after the timeout.
  std::optional<std::string> NextLine(std::chrono::milliseconds timeout = kPatience);

  PipedChild& Child() { return *Child_; }

 private:
  void ReadOutput();

  std::unique_ptr<PipedChild> Child_;
  std::mutex Mutex_;
  std::condition_variable Arrived_;
  std::deque<std::string> Lines_;
  bool Ended_ = false;
  std::thread Reader_;
  std::string FirstLine_;
};

}  // namespace ostrel::test
