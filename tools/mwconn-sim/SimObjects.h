#pragma once

// The system-dependent part of the simulator: MWconn's named objects and the
// requests to end. SimObjectsPosix.cpp and SimObjectsWin32.cpp implement it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mwconnsim {

struct SimObjectsRequest {
  std::string semaphoreName;  // MWconn's name for it; empty: no semaphore
  std::string mappingName;    // empty: no record
  std::size_t recordSize = 0;
  bool readOnly = false;  // others may open the record for reading only
  bool replace = false;   // objects of these names left behind are removed first
};

// The created objects; destroying this removes them.
class SimObjects {
 public:
  virtual ~SimObjects() = default;
  // The record's bytes, writable by the simulator; null without a record.
  virtual std::uint8_t* Record() = 0;
};

// Throws std::runtime_error with a message for the user when an object cannot
// be created (one that exists already counts as a failure: another
// simulator, or MWconn itself, owns it).
std::unique_ptr<SimObjects> CreateSimObjects(const SimObjectsRequest& request);

// What the system calls the named objects, for the "ready" line.
std::string SystemObjectName(const std::string& name);

// From now on, requests to end the process (SIGINT, SIGTERM and SIGHUP; on
// Windows Ctrl+C, Ctrl+Break and closing the console) call `onRequest` on
// another thread instead of ending the process at once. Call it before any
// other thread is started.
void RouteEndRequests(std::function<void()> onRequest);

}  // namespace mwconnsim
