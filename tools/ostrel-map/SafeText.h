#pragma once

#include <string>
#include <string_view>

namespace ostrel::map {

// The log's texts (MWconn's PLMN, LAC and CID, the network name) and the
// names of its files are 8-bit text of unknown encoding, while every format
// written here is UTF-8 and XML forbids most control characters even as
// references. So each text goes through here once before it is written
// anywhere: valid UTF-8 stays as it is, a byte that is not part of valid
// UTF-8 is read as Latin-1, and control characters (but the tab), DEL and
// the bidirectional controls (as tools/printable names them) become U+FFFD. Markup characters stay;
// the writers' libraries escape them.
std::string SafeText(std::string_view text);

}  // namespace ostrel::map
