#pragma once

#include <cstdint>

namespace ostrel {

// Takes the bytes of a reader, on the reader's thread. A plain virtual call
// and not an event: it is made once for every byte, and an event's callback
// would cost as much again as the rest of the byte's way to the framer.
class TByteReceiver {
 public:
  virtual void ReceiveByte(std::uint8_t byte) = 0;

 protected:
  ~TByteReceiver() = default;
};

}  // namespace ostrel
