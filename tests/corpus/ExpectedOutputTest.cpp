// Every receiver capture run through the whole handler in each mode, its
// output log, GPS-log and console compared byte for byte with the files
// checked in beside the captures. With OSTREL_WRITE_EXPECTED naming a folder
// the same runs write those files there instead
// (scripts/corpus-expected.sh), so the files and the test never drift apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CorpusRun.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(OSTREL_TEST_DATA_DIR) / "nmea-corpus";

struct TCase {
  fs::path Capture;
  TCorpusMode Mode;
};

void PrintTo(const TCase& row, std::ostream* out) {
  *out << row.Capture.filename().string() << ", mode " << row.Mode.Name;
}

std::vector<TCase> Cases() {
  std::vector<fs::path> captures;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().extension() == ".log") captures.push_back(entry.path());
  }
  std::sort(captures.begin(), captures.end());
  std::vector<TCase> cases;
  for (const fs::path& capture : captures) {
    for (const TCorpusMode& mode : CorpusModes()) cases.push_back({capture, mode});
  }
  return cases;
}

std::optional<std::string> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<fs::path> WriteFolder() {
  const char* folder = std::getenv("OSTREL_WRITE_EXPECTED");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return fs::path(folder);
}

// Lines split after each LF, so that a changed line end shows as well.
std::vector<std::string_view> LinesWithEnds(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size() - 1);
    lines.push_back(text.substr(0, end + 1));
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string Shown(std::string_view line) {
  std::string shown = "\"";
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (byte < 32 || byte >= 127 || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown + "\"";
}

// Where two texts part, by line; nothing when they are equal.
std::optional<std::string> FirstDifference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return std::nullopt;
  const std::vector<std::string_view> want = LinesWithEnds(expected);
  const std::vector<std::string_view> got = LinesWithEnds(actual);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::ostringstream text;
  text << "line " << i + 1 << ": expected "
       << (i < want.size() ? Shown(want[i]) : "the end (" + std::to_string(want.size()) + " lines)")
       << ", got "
       << (i < got.size() ? Shown(got[i]) : "the end (" + std::to_string(got.size()) + " lines)");
  return text.str();
}

class CorpusOutputTest : public ::testing::TestWithParam<TCase> {};

TEST_P(CorpusOutputTest, MatchesTheExpectedFiles) {
  const TCase& row = GetParam();
  const std::optional<std::string> capture = ReadBytes(row.Capture);
  ASSERT_TRUE(capture && !capture->empty()) << row.Capture;

  const TCorpusOutput output = RunCapture(*capture, row.Mode);

  const std::string name = row.Capture.stem().string();
  const std::string mode(row.Mode.Name);
  // The GPS-log does not depend on the mode: one file serves all four runs.
  const std::pair<std::string, const std::string*> files[] = {
      {mode + ".log", &output.Log},
      {mode + ".console", &output.Console},
      {"gps.log", &output.GPSLog},
  };
  if (const std::optional<fs::path> folder = WriteFolder()) {
    fs::create_directories(*folder / name);
    for (const auto& [file, bytes] : files) {
      std::ofstream out(*folder / name / file, std::ios::binary | std::ios::trunc);
      out << *bytes;
      ASSERT_TRUE(out.flush()) << *folder / name / file;
    }
    return;
  }
  for (const auto& [file, bytes] : files) {
    const fs::path path = kCorpus / "expected" / name / file;
    const std::optional<std::string> expected = ReadBytes(path);
    if (!expected) {
      ADD_FAILURE() << name << ", mode " << mode << ": no expected file " << path;
    } else if (const std::optional<std::string> difference = FirstDifference(*expected, *bytes)) {
      ADD_FAILURE() << name << ", mode " << mode << ", " << file << ": " << *difference;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Captures, CorpusOutputTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& row) {
                           std::string name = row.param.Capture.stem().string() + "_" +
                                              std::string(row.param.Mode.Name);
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace ostrel::test
