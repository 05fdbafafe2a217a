#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Access.h"
#include "LiveStore.h"

namespace httplib {
class Server;
}

namespace ostrel::live {

struct PageSettings {
  std::string logName;
  std::string tiles;
  double staleSeconds = 10;
};

// The page and the record stream over HTTP (cpp-httplib). Three routes and
// nothing else: "/" (the page), "/events" (the stream). No path of a request
// ever reaches the file system. Each stream takes one of the server's
// threads while it lasts, so there are at most kMaxStreams at a time.
class LiveServer {
 public:
  static constexpr int kMaxStreams = 6;
  static constexpr std::size_t kRecordsPerEvent = 2000;

  LiveServer(LiveStore& store, PageSettings settings);
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Binds to the address; the port it got (the one asked for, or a free one
  // for port 0), or nothing.
  std::optional<std::uint16_t> Bind(const ListenAddress& address);
  // The URL with the token, once bound.
  std::string Url() const;
  // Serves until Stop(); false when it could not.
  bool Run();
  void Stop();

 private:
  void AddRoutes();

  LiveStore& store_;
  PageSettings settings_;
  std::unique_ptr<httplib::Server> server_;
  std::optional<Access> access_;
  std::string urlHost_;
  std::uint16_t port_ = 0;
  std::atomic<int> streams_{0};
};

}  // namespace ostrel::live
