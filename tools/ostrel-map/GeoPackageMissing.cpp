#include <stdexcept>

#include "MapWriter.h"

namespace ostrel::map {

// Built where SQLite's library is not at hand (the Windows cross builds):
// the tool says so instead of writing a GeoPackage.
std::unique_ptr<MapWriter> MakeGeoPackageWriter(const std::string&, bool) {
  throw std::runtime_error("this ostrel-map was built without SQLite and writes no GeoPackage");
}

bool GeoPackageAvailable() {
  return false;
}

}  // namespace ostrel::map
