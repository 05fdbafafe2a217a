#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "SystemRandom.h"

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace ostrel::live {

void FillRandom(unsigned char* bytes, std::size_t size) {
  std::size_t done = 0;
#if defined(__linux__)
  while (done < size) {
    const ssize_t got = ::getrandom(bytes + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
#endif
  if (done < size) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && done < size) {
      const ssize_t got = ::read(fd, bytes + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    if (fd >= 0) ::close(fd);
  }
  if (done < size) {
    std::fputs("ostrel-live: the system's random source failed\n", stderr);
    std::abort();
  }
}

bool StdoutIsAnsiTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace ostrel::live
