#include "JoinedColumns.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace ostrel::map {
namespace {

// The radio log's columns that a record takes: the serving cell's
// identities and the levels, after its time and technology and before its
// quality, state and published value.
constexpr std::size_t kFirstTaken = 2;
constexpr std::size_t kTakenCount = 7 + radiolog::kLevelCount;

constexpr radiolog::Column kTechnology{
    "technology", "", "String",
    "the technology the record is classed by: gsm, umts, lte, nr5g or lte+nr5g"};
constexpr radiolog::Column kDoubt{
    "doubt", "", "String",
    "why the radio values are not trusted, ';' between: stalled, stale, out_of_range"};

std::vector<radiolog::Column> MakeColumns() {
  const auto radio = radiolog::RadioColumns();
  std::vector<radiolog::Column> columns{kTechnology};
  for (const radiolog::Column& column : radio.subspan(kFirstTaken, kTakenCount)) {
    columns.push_back(column);
  }
  columns.push_back(kDoubt);
  return columns;
}

template <typename Number>
std::optional<Number> ParsedFully(std::string_view text) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::span<const radiolog::Column> JoinedColumns() {
  static const std::vector<radiolog::Column> columns = MakeColumns();
  return columns;
}

std::vector<std::string> JoinedValues(const JoinedRadio& radio) {
  std::vector<std::string> values;
  values.reserve(JoinedColumns().size());
  values.emplace_back(radio.technology ? radiolog::TechnologyText(*radio.technology) : "");
  if (radio.line) {
    // The radio log's own writer formats the fields, so that a value reads
    // the same here as in the log; none of them holds a comma.
    const std::string line = radiolog::FormatRadioLine(*radio.line);
    const auto fields = SplitFields(line);
    for (std::size_t i = kFirstTaken; i < kFirstTaken + kTakenCount; ++i) {
      values.emplace_back(fields.at(i));
    }
  } else {
    values.resize(values.size() + kTakenCount);
  }
  values.push_back(DoubtText(radio.doubts));
  return values;
}

bool IsNumberColumn(const radiolog::Column& column) {
  return column.csvtType != "String";
}

bool IsIntegerColumn(const radiolog::Column& column) {
  return column.csvtType == "Integer" || column.csvtType == "Integer64";
}

}  // namespace ostrel::map

namespace ostrel::map {

std::optional<std::int64_t> WholeValue(std::string_view text) {
  return ParsedFully<std::int64_t>(text);
}

std::optional<double> RealValue(std::string_view text) {
  return ParsedFully<double>(text);
}

}  // namespace ostrel::map
