#include <string>

#include "app/Ostrel.h"
#include "common/Version.h"

namespace ostrel {

std::string VersionText(std::uint16_t version) {
  return std::to_string(version >> 8) + "." + std::to_string(version & 0xFF);
}

void WriteBanner(platform::Process& process) {
  process.WriteLine("Ostrel " + std::string(kVersion) + "c [COMport 1.3c release (31.03.2009)]");
  process.WriteLine("Copyright (C) 2009-2026 the Ostrel developers");
  process.WriteLine("");
  process.WriteLine("USING:");
  process.WriteLine("COMport 1.3c [write release (10.11.2008)]");
  process.WriteLine("GPSdata 1.5c [$--ZDA release (10.11.2008)]");
  process.WriteLine("MWpas 1.5.0c [MWCONN_PATH release (31.03.2009)]");
  process.WriteLine("");
  process.WriteLine("(compatible with MWconn " + VersionText(1025) + " to " + VersionText(1280) +
                    ")");
  process.WriteLine("");
}

}  // namespace ostrel
