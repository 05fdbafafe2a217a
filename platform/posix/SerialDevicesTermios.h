#pragma once

#include <termios.h>

#include "platform/Serial.h"

namespace ostrel::platform {

// The state a Windows COM port is always in: 8-bit bytes passed as they come,
// XON and XOFF included, no echo, no CR/LF translation, no line editing, no
// signals, and the carrier line ignored. Speed, character size, parity, stop
// bits and hardware flow control stay as found.
termios RawMode(const termios& found);

// Whether two states read from a tty set it alike: the flags, the speeds and
// when a read returns. The other control characters count only under flags
// that raw reception turns off, and a change to those shows in the flags.
bool SameLineSettings(const termios& a, const termios& b);

// The port's settings as the program sees them; an unusual speed reads as 0.
CommConfig ConfigFromTermios(const termios& state);

// Overlays config on state. False, with state unchanged, when the device
// settings cannot express it (a speed without its own constant, a character
// size outside 5 to 8, an unknown parity or stop-bit code).
bool ApplyConfig(const CommConfig& config, termios& state);

}  // namespace ostrel::platform
