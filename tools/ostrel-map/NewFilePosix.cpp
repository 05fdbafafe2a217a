#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "NewFile.h"

namespace ostrel::map {

NewFile NewFile::Create(const std::filesystem::path& path, std::error_code& error) {
  // With O_EXCL a link at the name is "there" whatever it points to; O_NOFOLLOW
  // says the same once more for systems that read O_EXCL loosely.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::error_code(errno, std::generic_category());
    return NewFile();
  }
  error.clear();
  return NewFile(fd);
}

void NewFile::CreatePrivateFolder(const std::filesystem::path& path, std::error_code& error) {
  // mkdir makes nothing where a link is, and gives the mode from the start.
  if (::mkdir(path.c_str(), 0700) != 0) {
    error = std::error_code(errno, std::generic_category());
    return;
  }
  error.clear();
}

bool NewFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(handle_), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool NewFile::Close() {
  if (handle_ == kNone) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  // After close fails with EINTR the descriptor is gone all the same.
  return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace ostrel::map
