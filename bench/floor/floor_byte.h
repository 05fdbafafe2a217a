/* What both floors do for each byte: one read() of one byte, and poll() only
 * when nothing is there. Static inline, so that each floor stays one loop
 * with nothing but this above the system calls. */
#ifndef OSTREL_FLOOR_BYTE_H
#define OSTREL_FLOOR_BYTE_H

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* The device, non-blocking; exits with 1 when it cannot be opened. */
static inline int open_device(const char* path) {
  const int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    perror(path);
    exit(1);
  }
  return fd;
}

/* The next byte; waits in poll() while there is none, exits with 1 on an
 * error or a hang-up. */
static inline unsigned char next_byte(int fd) {
  for (;;) {
    unsigned char byte;
    const ssize_t n = read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      perror("read");
      exit(1);
    }
    struct pollfd watched = {fd, POLLIN, 0};
    if (poll(&watched, 1, -1) < 0 && errno != EINTR) {
      perror("poll");
      exit(1);
    }
  }
}

#endif
