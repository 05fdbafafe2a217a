#include "platform/posix/LocalEndpoint.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ostrel::platform::posix {
namespace {

// strerror_r comes in two flavours; overloads pick whichever the C library has.
[[maybe_unused]] std::string FromStrerror(int result, const char* buffer) {
  return result == 0 ? std::string(buffer) : std::string("unknown error");
}
[[maybe_unused]] std::string FromStrerror(const char* text, const char*) {
  return text;
}

}  // namespace

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int ScopedFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void ScopedFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string ErrorText(int error) {
  char buffer[256] = {};
  return FromStrerror(::strerror_r(error, buffer, sizeof buffer), buffer);
}

std::optional<AbstractAddress> MakeAbstractAddress(std::string_view name) {
  AbstractAddress result;
  // The leading NUL of sun_path selects the abstract namespace.
  if (name.empty() || name.size() > sizeof result.Address.sun_path - 1) return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.find('\n') != std::string_view::npos) return std::nullopt;
  result.Address.sun_family = AF_UNIX;
  std::memcpy(result.Address.sun_path + 1, name.data(), name.size());
  result.Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return result;
}

std::vector<AbstractEndpoint> ListAbstractEndpoints() {
  std::vector<AbstractEndpoint> endpoints;
  std::ifstream listing("/proc/net/unix");
  std::string line;
  std::getline(listing, line);  // the column headings
  // Num RefCount Protocol Flags Type St Inode Path; the path, when there is
  // one, follows the inode after one blank and may itself contain blanks.
  // Abstract names are shown with a leading "@".
  while (std::getline(listing, line)) {
    std::istringstream fields(line);
    std::string slot, refCount, protocol, flags, type, state;
    std::uint64_t inode = 0;
    if (!(fields >> slot >> refCount >> protocol >> flags >> type >> state >> inode)) continue;
    std::string rest;
    std::getline(fields, rest);
    if (rest.size() < 2 || rest[0] != ' ' || rest[1] != '@') continue;
    AbstractEndpoint endpoint;
    endpoint.Inode = inode;
    endpoint.Type = static_cast<int>(std::strtol(type.c_str(), nullptr, 16));
    endpoint.Name = rest.substr(2);
    endpoints.push_back(std::move(endpoint));
  }
  return endpoints;
}

}  // namespace ostrel::platform::posix
