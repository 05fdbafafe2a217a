#pragma once

#include "platform/Clock.h"
#include "platform/ControlWindow.h"
#include "platform/Files.h"
#include "platform/NamedObjects.h"
#include "platform/Process.h"
#include "platform/Serial.h"

namespace ostrel::platform {

// The operating system's services, one interface per group. Tests put
// doubles of single groups in place of the native ones.
struct Platform {
  Process& process;
  Clock& clock;
  FileSystem& files;
  SerialDevices& serial;
  NamedObjects& objects;
  WindowSystem& windows;
};

// Records the command line and readies the process (standard streams,
// signals); main calls it before anything else.
void InitNative(int argc, char** argv);

// The services of the system the program was built for.
Platform& Native();

}  // namespace ostrel::platform
