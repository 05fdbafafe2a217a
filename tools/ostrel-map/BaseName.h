#pragma once

#include <string_view>

namespace ostrel::map {

// The last part of an input's name as given ("drives/2024/a.log" is "a.log"),
// for a layer or folder name: either separator counts, as a Windows user may
// write either. A name that ends in a separator is kept whole.
inline std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos || slash + 1 == path.size()) return path;
  return path.substr(slash + 1);
}

}  // namespace ostrel::map
