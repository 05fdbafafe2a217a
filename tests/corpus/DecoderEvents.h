#pragma once

#include <string>
#include <string_view>

namespace ostrel::test {

// How often the decoder alone raised each of its events for a capture cut
// into lines as the port cuts them, one "name count" line per event. The
// position records show only RMC; these counts keep the other sentence types
// of every capture in view.
std::string DecoderEventCounts(std::string_view capture);

}  // namespace ostrel::test
