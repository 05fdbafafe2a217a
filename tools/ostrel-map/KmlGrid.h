#pragma once

#include "Grid.h"
#include "SignalClasses.h"
#include "XmlWriter.h"

namespace ostrel::map {

// The grid as a KML Folder "grid" of its own: one placemark per square, a
// polygon filled half-transparent in the colour of the class its median
// falls into, its figures as ExtendedData.
void WriteKmlGrid(XmlWriter& xml, const Grid& grid, const Thresholds& thresholds);

}  // namespace ostrel::map
