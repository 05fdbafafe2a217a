#pragma once

#include <ostream>

#include "Grid.h"
#include "SignalClasses.h"

namespace ostrel::map {

// The grid as a KML Folder "grid" of its own: one placemark per square, a
// polygon filled half-transparent in the colour of the class its median
// falls into, its figures as ExtendedData.
void WriteKmlGrid(std::ostream& out, const Grid& grid, const Thresholds& thresholds);

}  // namespace ostrel::map
