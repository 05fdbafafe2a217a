#include "BinaryStdio.h"

namespace ostrel::map {

void UseBinaryStandardStreams() {}

}  // namespace ostrel::map
