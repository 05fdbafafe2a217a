#pragma once

// The system-dependent help the MWconn tests need: starting mwconn-sim with
// pipes on its standard input and output, and looking at what this process
// holds open. PipedChildPosix.cpp and PipedChildWin32.cpp implement it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

class PipedChild {
 public:
  // Kills the child if it still runs, and reaps it.
  virtual ~PipedChild() = default;

  virtual void Write(std::string_view bytes) = 0;
  virtual void CloseInput() = 0;
  // Blocks until output arrives; 0 once the child's output has ended.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;

  enum class EndRequest { Terminate, Interrupt };
  // SIGTERM or SIGINT; false where the system has no such request for a
  // program without a console (Windows).
  virtual bool RequestEnd(EndRequest request) = 0;

  // The exit code, or none when the child still runs after the timeout.
  virtual std::optional<int> WaitForExit(std::chrono::milliseconds timeout) = 0;

  // Ends the child at once, and reaps it.
  virtual void Kill() = 0;
};

std::unique_ptr<PipedChild> StartChild(const std::string& program,
                                       const std::vector<std::string>& arguments);

unsigned CurrentProcessId();

// Descriptors (POSIX) or handles (Windows) this process holds open.
std::size_t OpenHandleCount();

// How many views of shared memory this process has mapped.
std::size_t SharedViewCount();

// Makes the access rights of shared-memory objects bind this process (a
// POSIX process running as root drops its right to override file modes);
// false when that cannot be had.
bool AccessRightsBind();

}  // namespace ostrel::test
