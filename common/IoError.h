#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

// Raised at once by every failed open, write, flush or close of a text file or
// of standard output.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ostrel
