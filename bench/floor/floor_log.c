/* The logging floor: one read() per byte (poll() only when nothing is
 * there), the bytes kept in a line buffer, and one write() of each CR LF
 * terminated line to LOG. Exits after LINES lines. The delay from a line's
 * last byte on the wire to the line in LOG is what a logger of one read per
 * byte cannot go below.
 *
 *     floor_log DEVICE LOG LINES
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "floor_byte.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: floor_log DEVICE LOG LINES\n");
    return 2;
  }
  const long long want = atoll(argv[3]);
  const int fd = open_device(argv[1]);
  const int log = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) {
    perror(argv[2]);
    return 1;
  }
  static char line[65536 + 2];
  size_t length = 0;
  long long lines = 0;
  while (lines < want) {
    const unsigned char byte = next_byte(fd);
    if (length < sizeof line) line[length++] = (char)byte;
    if (byte == '\n' && length >= 2 && line[length - 2] == '\r') {
      if (write(log, line, length) != (ssize_t)length) {
        perror("write");
        return 1;
      }
      length = 0;
      ++lines;
    }
  }
  close(log);
  close(fd);
  return 0;
}
