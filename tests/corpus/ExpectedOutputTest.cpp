// Every receiver capture run through the whole handler in each mode, its
// output log, GPS-log and console compared byte for byte with the files
// checked in beside the captures, and the decoder's event counts for each
// capture likewise. The test only compares: the files are written by a
// program of their own (WriteExpected.cpp, run by scripts/corpus-expected.sh)
// from the same runs, so the files and the test never drift apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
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
#include "DecoderEvents.h"
#include "tests/common/CorpusCaptures.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = CorpusFolder();

struct TCase {
  fs::path Capture;
  TCorpusMode Mode;
};

void PrintTo(const TCase& row, std::ostream* out) {
  *out << row.Capture.filename().string() << ", mode " << row.Mode.Name;
}

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  for (const fs::path& capture : CorpusCaptures()) {
    for (const TCorpusMode& mode : CorpusModes()) cases.push_back({capture, mode});
  }
  return cases;
}

std::string TestName(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

std::optional<std::string> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// Compares a run's bytes with the file checked in.
void Compare(const std::string& capture, const std::string& file, const std::string& bytes,
             const std::string& context) {
  const fs::path path = kCorpus / "expected" / capture / file;
  const std::optional<std::string> expected = ReadBytes(path);
  if (!expected) {
    ADD_FAILURE() << context << ": no expected file " << path;
  } else if (const std::optional<std::string> difference = FirstDifference(*expected, bytes)) {
    ADD_FAILURE() << context << ", " << file << ": " << *difference;
  }
}

class CorpusOutputTest : public ::testing::TestWithParam<TCase> {};

TEST_P(CorpusOutputTest, MatchesTheExpectedFiles) {
  const TCase& row = GetParam();
  const std::optional<std::string> capture = ReadBytes(row.Capture);
  ASSERT_TRUE(capture && !capture->empty()) << row.Capture;

  const TCorpusOutput output = RunCapture(*capture, row.Mode);

  const std::string name = row.Capture.stem().string();
  const std::string mode(row.Mode.Name);
  const std::string context = name + ", mode " + mode;
  Compare(name, mode + ".log", output.Log, context);
  Compare(name, mode + ".console", output.Console, context);
  // The GPS-log does not depend on the mode: one file serves all four runs.
  Compare(name, "gps.log", output.GPSLog, context);
}

INSTANTIATE_TEST_SUITE_P(Captures, CorpusOutputTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& row) {
                           return TestName(row.param.Capture.stem().string() + "_" +
                                           std::string(row.param.Mode.Name));
                         });

class CorpusEventsTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(CorpusEventsTest, DecoderRaisesTheExpectedEvents) {
  const std::optional<std::string> capture = ReadBytes(GetParam());
  ASSERT_TRUE(capture && !capture->empty()) << GetParam();
  const std::string name = GetParam().stem().string();
  Compare(name, "events.txt", DecoderEventCounts(*capture), name);
}

INSTANTIATE_TEST_SUITE_P(Captures, CorpusEventsTest, ::testing::ValuesIn(CorpusCaptures()),
                         [](const ::testing::TestParamInfo<fs::path>& row) {
                           return TestName(row.param.stem().string());
                         });

}  // namespace
}  // namespace ostrel::test
