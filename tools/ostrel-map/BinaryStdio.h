#pragma once

namespace ostrel::map {

// Standard input and output carry the files' bytes as they are: the tables
// write their own CR LF, which Windows' text mode would turn into CR CR LF.
// Nothing to do where there is no text mode.
void UseBinaryStandardStreams();

}  // namespace ostrel::map
