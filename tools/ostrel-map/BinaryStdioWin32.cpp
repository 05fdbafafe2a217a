#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "BinaryStdio.h"

namespace ostrel::map {

void UseBinaryStandardStreams() {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
}

}  // namespace ostrel::map
