#pragma once

// The banner and the help text as the program writes them to standard output,
// read from the expected files that the end-to-end script reads as well.

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/ChildProcess.h"

namespace ostrel::test {

// Bytes of a file in tests/data/expected; a missing file is an error, not an
// empty expectation that a silent program would meet.
inline std::string ExpectedOutput(const std::string& name) {
  const std::string path = std::string(OSTREL_TEST_DATA_DIR) + "/expected/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The ten banner lines, each with its CR LF.
inline std::string ExpectedBannerText() {
  return ExpectedOutput("banner.txt");
}

inline std::vector<std::string> ExpectedBanner() {
  return SplitLines(ExpectedBannerText());
}

// The help text, each line with its CR LF, for a program file of the given
// name. The file holds it as written for the program file "ostrel".
inline std::string ExpectedHelpText(const std::string& programFileName) {
  std::string text = ExpectedOutput("help.txt");
  const std::string recorded = "\r\n> ostrel ";
  const std::size_t usage = text.find(recorded);
  if (usage == std::string::npos) throw std::runtime_error("help.txt has no usage line");
  text.replace(usage, recorded.size(), "\r\n> " + programFileName + " ");
  return text;
}

inline std::vector<std::string> ExpectedHelp(const std::string& programFileName) {
  return SplitLines(ExpectedHelpText(programFileName));
}

}  // namespace ostrel::test
