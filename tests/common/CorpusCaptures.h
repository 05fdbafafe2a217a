#pragma once

// The receiver captures that the decoder and handler tests replay. Test
// programs only: the folder comes from their OSTREL_TEST_DATA_DIR.

#include <algorithm>
#include <filesystem>
#include <vector>

namespace ostrel::test {

inline std::filesystem::path CorpusFolder() {
  return std::filesystem::path(OSTREL_TEST_DATA_DIR) / "nmea-corpus";
}

// Every capture (*.log) of the corpus folder, in name order, so that the
// cases made of them keep their names and order from run to run.
inline std::vector<std::filesystem::path> CorpusCaptures() {
  std::vector<std::filesystem::path> captures;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder())) {
    if (entry.path().extension() == ".log") captures.push_back(entry.path());
  }
  std::sort(captures.begin(), captures.end());
  return captures;
}

}  // namespace ostrel::test
