#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mwconnmm {

LogFile::LogFile(const std::string& path, std::string_view header) : Path_(path) {
  Fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (Fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  struct stat status {};
  if (::fstat(Fd_, &status) != 0) {
    const int error = errno;
    ::close(Fd_);
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(error));
  }
  if (status.st_size == 0) {
    if (std::string error = Append(header); !error.empty()) {
      ::close(Fd_);
      throw std::runtime_error(error);
    }
  }
}

LogFile::~LogFile() {
  if (Fd_ >= 0) ::close(Fd_);
}

std::string LogFile::Append(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  // O_APPEND writes of a line go in at once; a short write (a full disk)
  // is an error, not retried into a torn line.
  ssize_t written;
  do {
    written = ::write(Fd_, whole.data(), whole.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return "cannot write " + Path_ + ": " + std::strerror(errno);
  if (static_cast<std::size_t>(written) != whole.size())
    return "cannot write " + Path_ + ": disk full";
  return {};
}

}  // namespace mwconnmm
