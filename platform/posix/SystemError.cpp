#include "platform/posix/SystemError.h"

#include <string.h>
#include <unistd.h>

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

}  // namespace ostrel::platform::posix
