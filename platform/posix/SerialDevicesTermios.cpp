#include "platform/posix/SerialDevicesTermios.h"

#include <array>
#include <cstdint>
#include <optional>

namespace ostrel::platform {

namespace {

struct Speed {
  std::uint32_t baud;
  speed_t constant;
};

constexpr std::array kSpeeds = {
    Speed{50, B50},           Speed{75, B75},       Speed{110, B110},     Speed{134, B134},
    Speed{150, B150},         Speed{200, B200},     Speed{300, B300},     Speed{600, B600},
    Speed{1200, B1200},       Speed{1800, B1800},   Speed{2400, B2400},   Speed{4800, B4800},
    Speed{9600, B9600},       Speed{19200, B19200}, Speed{38400, B38400},
#ifdef B57600
    Speed{57600, B57600},
#endif
#ifdef B115200
    Speed{115200, B115200},
#endif
#ifdef B230400
    Speed{230400, B230400},
#endif
#ifdef B460800
    Speed{460800, B460800},
#endif
#ifdef B500000
    Speed{500000, B500000},
#endif
#ifdef B576000
    Speed{576000, B576000},
#endif
#ifdef B921600
    Speed{921600, B921600},
#endif
#ifdef B1000000
    Speed{1000000, B1000000},
#endif
#ifdef B1152000
    Speed{1152000, B1152000},
#endif
#ifdef B1500000
    Speed{1500000, B1500000},
#endif
#ifdef B2000000
    Speed{2000000, B2000000},
#endif
};

std::optional<speed_t> SpeedConstant(std::uint32_t baud) {
  for (const Speed& speed : kSpeeds) {
    if (speed.baud == baud) return speed.constant;
  }
  return std::nullopt;
}

std::uint32_t BaudOf(speed_t constant) {
  for (const Speed& speed : kSpeeds) {
    if (speed.constant == constant) return speed.baud;
  }
  return 0;
}

// Parity codes as Windows numbers them: 0 none, 1 odd, 2 even, 3 mark, 4 space.
constexpr std::uint8_t kNoParity = 0, kOddParity = 1, kEvenParity = 2, kMarkParity = 3,
                       kSpaceParity = 4;

std::uint8_t ParityOf(const termios& state) {
  if ((state.c_cflag & PARENB) == 0) return kNoParity;
  const bool odd = (state.c_cflag & PARODD) != 0;
#ifdef CMSPAR
  if ((state.c_cflag & CMSPAR) != 0) return odd ? kMarkParity : kSpaceParity;
#endif
  return odd ? kOddParity : kEvenParity;
}

bool SetParity(std::uint8_t parity, tcflag_t& flags) {
  tcflag_t parityFlags = PARENB | PARODD;
#ifdef CMSPAR
  parityFlags |= CMSPAR;
#endif
  tcflag_t wanted = 0;
  switch (parity) {
    case kNoParity:
      wanted = 0;
      break;
    case kOddParity:
      wanted = PARENB | PARODD;
      break;
    case kEvenParity:
      wanted = PARENB;
      break;
#ifdef CMSPAR
    case kMarkParity:
      wanted = PARENB | PARODD | CMSPAR;
      break;
    case kSpaceParity:
      wanted = PARENB | CMSPAR;
      break;
#endif
    default:
      return false;
  }
  flags = (flags & ~parityFlags) | wanted;
  return true;
}

bool SetByteSize(std::uint8_t size, tcflag_t& flags) {
  tcflag_t wanted = 0;
  switch (size) {
    case 5:
      wanted = CS5;
      break;
    case 6:
      wanted = CS6;
      break;
    case 7:
      wanted = CS7;
      break;
    case 8:
      wanted = CS8;
      break;
    default:
      return false;
  }
  flags = (flags & ~CSIZE) | wanted;
  return true;
}

std::uint8_t ByteSizeOf(const termios& state) {
  switch (state.c_cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

// Stop-bit codes: 0 one, 1 one and a half, 2 two. A tty knows one or two; one
// and a half, which exists only with 5 data bits, is what CSTOPB gives there.
bool SetStopBits(std::uint8_t stopBits, tcflag_t& flags) {
  if (stopBits > 2) return false;
  flags = stopBits == 0 ? (flags & ~CSTOPB) : (flags | CSTOPB);
  return true;
}

}  // namespace

termios RawMode(const termios& found) {
  termios raw = found;
  // Linux starts every tty with XON/XOFF on, and the line discipline then
  // takes those two bytes out of the data. A Windows COM port passes them
  // unless its own settings ask for software flow control, and no receiver
  // speaks it. Hardware flow control (CRTSCTS) stays as found.
  raw.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
#ifdef IUCLC
  raw.c_iflag &= ~IUCLC;
#endif
#ifdef IMAXBEL
  raw.c_iflag &= ~IMAXBEL;
#endif
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  // A Windows port reads whatever the carrier line says; without CLOCAL a
  // dropped carrier would hang the tty up.
  raw.c_cflag |= CREAD | CLOCAL;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool SameLineSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

CommConfig ConfigFromTermios(const termios& state) {
  CommConfig config;
  config.BaudRate = BaudOf(cfgetospeed(&state));
  config.ByteSize = ByteSizeOf(state);
  config.Parity = ParityOf(state);
  config.StopBits = (state.c_cflag & CSTOPB) != 0 ? 2 : 0;
  return config;
}

bool ApplyConfig(const CommConfig& config, termios& state) {
  termios changed = state;
  const std::optional<speed_t> speed = SpeedConstant(config.BaudRate);
  if (!speed || !SetByteSize(config.ByteSize, changed.c_cflag) ||
      !SetParity(config.Parity, changed.c_cflag) ||
      !SetStopBits(config.StopBits, changed.c_cflag)) {
    return false;
  }
  if (cfsetispeed(&changed, *speed) != 0 || cfsetospeed(&changed, *speed) != 0) return false;
  state = changed;
  return true;
}

}  // namespace ostrel::platform
