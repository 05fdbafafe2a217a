/* The reading model's floor: one read() per byte, poll() only when nothing
 * is there, and nothing else. Reads DEVICE until COUNT bytes have come, then
 * exits; the CPU time it took is what a reader of one byte per call cannot
 * go below.
 *
 *     floor_read DEVICE COUNT
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor_read DEVICE COUNT\n");
    return 2;
  }
  const long long want = atoll(argv[2]);
  const int fd = open(argv[1], O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  long long got = 0;
  unsigned char byte;
  while (got < want) {
    const ssize_t n = read(fd, &byte, 1);
    if (n == 1) {
      ++got;
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      perror("read");
      return 1;
    }
    struct pollfd watched = {fd, POLLIN, 0};
    if (poll(&watched, 1, -1) < 0 && errno != EINTR) {
      perror("poll");
      return 1;
    }
  }
  close(fd);
  return 0;
}
