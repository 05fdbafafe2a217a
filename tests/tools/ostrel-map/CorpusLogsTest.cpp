// The reader against the program's own output: every expected output log of
// the receiver corpus (each capture in each mode, as the corpus test holds
// the program to them) is read back, and not a line may be skipped. Each
// record must come back field by field as the log's format splits its line.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "LogReader.h"
#include "poslog/LogFormat.h"
#include "tests/common/CorpusCaptures.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
namespace format = ostrel::logformat;
using namespace ostrel::map;

// The output logs of the corpus test's modes, beside each capture's GPS-log.
constexpr std::string_view kModeLogs[] = {"default.log", "gpsonly.log", "network.log",
                                          "logalways.log"};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "4807.038N" -> 48.1173, worked out here rather than by the reader's code.
double Degrees(std::string_view column) {
  const double value = std::stod(std::string(column.substr(0, column.size() - 1)));
  const double degrees = std::floor(value / 100);
  const double result = degrees + (value - degrees * 100) / 60;
  const char hemisphere = column.back();
  return hemisphere == 'S' || hemisphere == 'W' ? -result : result;
}

// "23.03.94", "12:35:19" -> "1994-03-23T12:35:19Z"
std::string Iso(std::string_view date, std::string_view time) {
  const std::string year(date.substr(6, 2));
  return (year >= "80" ? "19" : "20") + year + "-" + std::string(date.substr(3, 2)) + "-" +
         std::string(date.substr(0, 2)) + "T" + std::string(time) + "Z";
}

struct TCounts {
  std::size_t Records = 0, WithoutTime = 0, WithoutPosition = 0;
};

// Reads one log with the reader and compares it with the log's lines.
void CheckLog(const fs::path& path, TCounts& counts) {
  SCOPED_TRACE(path.string());
  const std::string bytes = ReadBytes(path);
  ASSERT_FALSE(bytes.empty());
  std::vector<std::string_view> lines;
  for (std::string_view rest = bytes; !rest.empty();) {
    const std::size_t end = rest.find(format::kLineEnd);
    ASSERT_NE(end, std::string_view::npos) << "a line without its line end";
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + format::kLineEnd.size());
  }

  std::istringstream in(bytes);
  std::vector<std::string> warnings;
  LogReader reader(in, path.string(), [&](std::string_view w) { warnings.emplace_back(w); });
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    const std::string_view line = lines[number - 1];
    if (format::ParseHeaderLine(line)) continue;
    SCOPED_TRACE(line);
    const auto inside = format::RecordInside(line);
    ASSERT_TRUE(inside) << "line " << number << " is neither header nor record";
    const std::vector<std::string_view> fields = format::SplitFields(*inside);
    const auto record = reader.Next();
    ASSERT_TRUE(record) << "line " << number << " not read";
    ASSERT_EQ(record->line, number);
    ++counts.Records;
    EXPECT_EQ(static_cast<std::size_t>(record->columns), fields.size());
    const std::string_view date = fields[format::DateColumn];
    const std::string_view time = fields[format::TimeColumn];
    if (date == format::kNoDate) {
      ++counts.WithoutTime;
      EXPECT_FALSE(record->time);
    } else {
      ASSERT_TRUE(record->time);
      EXPECT_EQ(IsoText(*record->time), Iso(date, time));
    }
    const std::string_view latitude = fields[format::LatitudeColumn];
    const std::string_view longitude = fields[format::LongitudeColumn];
    if (latitude.empty() && longitude.empty()) {
      ++counts.WithoutPosition;
      EXPECT_FALSE(record->hasPosition);
    } else {
      EXPECT_TRUE(record->hasPosition);
      EXPECT_NEAR(record->latitude, Degrees(latitude), 1e-9);
      EXPECT_NEAR(record->longitude, Degrees(longitude), 1e-9);
    }
    if (fields.size() >= format::kSignalColumns) {
      EXPECT_EQ(record->signalDbm, std::stoi(std::string(fields[format::SignalColumn])));
    } else {
      EXPECT_FALSE(record->signalDbm);
    }
    if (fields.size() == format::kNetworkColumns) {
      EXPECT_EQ(record->plmn, fields[format::PLMNColumn]);
      EXPECT_EQ(record->lac, fields[format::LACColumn]);
      EXPECT_EQ(record->cid, fields[format::CIDColumn]);
    }
  }
  EXPECT_FALSE(reader.Next());
  EXPECT_EQ(reader.SkippedLines(), 0u);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST(CorpusLogsTest, EveryLineTheProgramWritesIsReadBack) {
  TCounts counts;
  std::size_t logs = 0;
  for (const fs::path& capture : CorpusCaptures()) {
    const fs::path folder = CorpusFolder() / "expected" / capture.stem();
    for (std::string_view name : kModeLogs) {
      ASSERT_TRUE(fs::exists(folder / name)) << (folder / name).string();
      CheckLog(folder / name, counts);
      ++logs;
    }
  }
  EXPECT_GT(logs, 0u);
  EXPECT_GT(counts.Records, 0u);
  // The captures hold the cases the reader once skipped: a fix without a
  // date, and one without date and position.
  EXPECT_GT(counts.WithoutTime, 0u);
  EXPECT_GT(counts.WithoutPosition, 0u);
}

}  // namespace
}  // namespace ostrel::test
