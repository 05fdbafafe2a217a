#pragma once

// The system-dependent part of the tools that stand in for MWconn
// (mwconn-sim, mwconn-mm): MWconn's named objects and the requests to end.
// MWconnObjectsPosix.cpp and MWconnObjectsWin32.cpp implement it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mwconnstandin {

struct ObjectsRequest {
  std::string semaphoreName;  // MWconn's name for it; empty: no semaphore
  std::string mappingName;    // empty: no record
  std::size_t recordSize = 0;
  bool readOnly = false;  // others may open the record for reading only
  bool replace = false;   // objects of these names left behind are removed first
};

// The created objects; destroying this removes them.
class MWconnObjects {
 public:
  virtual ~MWconnObjects() = default;
  // The record's bytes, writable by the tool that made them; null without a record.
  virtual std::uint8_t* Record() = 0;
};

// Throws std::runtime_error with a message for the user when an object cannot
// be created (one that exists already counts as a failure: another
// simulator, or MWconn itself, owns it).
std::unique_ptr<MWconnObjects> CreateMWconnObjects(const ObjectsRequest& request);

// What the system calls the named objects, for the "ready" line.
std::string SystemObjectName(const std::string& name);

// From now on, requests to end the process (SIGINT, SIGTERM and SIGHUP; on
// Windows Ctrl+C, Ctrl+Break and closing the console) call `onRequest` on
// another thread instead of ending the process at once. Call it before any
// other thread is started.
void RouteEndRequests(std::function<void()> onRequest);

}  // namespace mwconnstandin
