/* The reading model's floor: one read() per byte, poll() only when nothing
 * is there, and nothing else. Reads DEVICE until COUNT bytes have come, then
 * exits; the CPU time it took is what a reader of one byte per call cannot
 * go below.
 *
 *     floor_read DEVICE COUNT
 */
#include <stdio.h>
#include <stdlib.h>

#include "floor_byte.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor_read DEVICE COUNT\n");
    return 2;
  }
  const long long want = atoll(argv[2]);
  const int fd = open_device(argv[1]);
  for (long long got = 0; got < want; ++got) next_byte(fd);
  close(fd);
  return 0;
}
