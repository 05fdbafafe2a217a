// Writes the expected files of the corpus test (ExpectedOutputTest.cpp) into
// the folder given: for every capture its output log and console in each
// mode, its GPS-log and its decoder event counts. A program of its own, run
// only by scripts/corpus-expected.sh: the test program compares and nothing
// else, so that no run of it can write what it then compares against.
//
//   corpus_expected FOLDER

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "CorpusRun.h"
#include "DecoderEvents.h"
#include "tests/common/CorpusCaptures.h"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::test;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (!in || bytes.empty()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corpus_expected FOLDER\n";
    return 2;
  }
  const fs::path folder = argv[1];
  try {
    for (const fs::path& capture : CorpusCaptures()) {
      const std::string bytes = ReadBytes(capture);
      const fs::path into = folder / capture.stem();
      fs::create_directories(into);
      for (const TCorpusMode& mode : CorpusModes()) {
        const TCorpusOutput output = RunCapture(bytes, mode);
        WriteBytes(into / (std::string(mode.Name) + ".log"), output.Log);
        WriteBytes(into / (std::string(mode.Name) + ".console"), output.Console);
        // The GPS-log does not depend on the mode: one file serves all runs.
        WriteBytes(into / "gps.log", output.GPSLog);
      }
      WriteBytes(into / "events.txt", DecoderEventCounts(bytes));
    }
  } catch (const std::exception& error) {
    std::cerr << "corpus_expected: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
