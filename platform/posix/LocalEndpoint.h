#pragma once

// Descriptors, error texts and local endpoints (AF_UNIX sockets in Linux's
// abstract namespace) shared by the POSIX groups. An abstract endpoint has a
// name but no file: it exists exactly as long as a socket bound to it is
// open, so it vanishes with its process however that process ends, and
// leaves nothing stale behind.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform::posix {

// Owns one file descriptor; -1 when empty.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.Release()) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept;
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The system's text for an errno value.
std::string ErrorText(int error);

struct AbstractAddress {
  sockaddr_un Address{};
  socklen_t Length = 0;
};

// The address of an abstract endpoint named exactly `name`. Empty for names
// that no endpoint can have: empty ones, ones with a NUL or a line break
// (the system's listing of endpoints could not show them), and ones longer
// than an address holds.
std::optional<AbstractAddress> MakeAbstractAddress(std::string_view name);

struct AbstractEndpoint {
  std::uint64_t Inode = 0;
  int Type = 0;  // SOCK_STREAM, SOCK_DGRAM, ...
  std::string Name;
};

// Every abstract endpoint bound in this network namespace, as the system
// lists them in /proc/net/unix.
std::vector<AbstractEndpoint> ListAbstractEndpoints();

}  // namespace ostrel::platform::posix
