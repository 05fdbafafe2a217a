#pragma once

// The native implementation of each group, one source file per group and
// system (platform/posix/*, platform/win32/*). Native() joins them.

#include "platform/Platform.h"

namespace ostrel::platform {

Process& NativeProcess();
Clock& NativeClock();
FileSystem& NativeFileSystem();
SerialDevices& NativeSerialDevices();
NamedObjects& NativeNamedObjects();
WindowSystem& NativeWindowSystem();

}  // namespace ostrel::platform
