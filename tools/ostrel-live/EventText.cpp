/*
 * Turns the store's batches and status into server-sent event text, and reads a reader's position
 * back out of an event id. Both event functions build ordered JSON and pass it through Dump, which
 * writes it on one line with line breaks inside strings escaped, so one data field holds it and
 * the blank line ends the event. The id that RecordsEvent writes has the form that
 * ParseStreamPosition takes apart. Nothing is kept between calls.
 */
#include "EventText.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace ostrel::live {
namespace {

using Json = nlohmann::ordered_json;

// The log's texts are 8-bit: what is not UTF-8 is shown as U+FFFD.
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An absent value becomes null, so its key stays in the status. With one decimal, 12.34 is scaled
// to 123.4, rounded to 123 and sent as 12.3.
Json Optional(const std::optional<double>& value, int decimals) {
  if (!value) return nullptr;
  const double scale = std::pow(10.0, decimals);
  return std::round(*value * scale) / scale;
}

}  // namespace

std::string RecordsEvent(const RecordBatch& batch) {
  Json cells = Json::object();
  // JSON keys are strings, so cell index 0 goes out under "0", while the rows hold the plain
  // number.
  for (const auto& [index, text] : batch.cells) cells[std::to_string(index)] = text;
  Json rows = Json::array();
  for (const LiveRecord& r : batch.records) {
    Json row = Json::array();
    row.push_back(r.seq);
    // The page finds values by their place in the row, so whatever is absent must still push a
    // null.
    if (r.hasPosition) {
      row.push_back(r.latE7);
      row.push_back(r.lonE7);
    } else {
      row.push_back(nullptr);
      row.push_back(nullptr);
    }
    if (r.signalDbm) {
      row.push_back(*r.signalDbm);
    } else {
      row.push_back(nullptr);
    }
    row.push_back(static_cast<int>(r.signalClass));
    row.push_back(r.time);
    row.push_back(r.line);
    row.push_back(r.run);
    row.push_back(r.cell);
    rows.push_back(std::move(row));
  }
  const Json data = {
      {"g", batch.generation}, {"reset", batch.reset}, {"cells", cells}, {"r", rows}};
  // A reset with no records gives 0, which lies before the first record, as sequence numbers start
  // at 1.
  const std::uint64_t last = batch.records.empty() ? 0 : batch.records.back().seq;
  std::string text = "id: " + std::to_string(batch.generation) + ":" + std::to_string(last) +
                     "\nevent: records\ndata: " + Dump(data) + "\n\n";
  return text;
}

std::string StatusEvent(const LiveStatus& s, const map::Thresholds& thresholds,
                        double staleSeconds) {
  Json data = {{"g", s.generation},
               {"exists", s.logExists},
               {"records", s.records},
               {"skipped", s.skippedLines},
               {"bytesRead", s.bytesRead},
               {"technology", s.technology},
               {"network", s.networkName},
               {"cell", s.cell},
               {"fixAge", Optional(s.secondsSinceRecord, 1)},
               {"writeAge", Optional(s.secondsSinceGrowth, 1)},
               {"radioAge", Optional(s.secondsSinceRadio, 1)},
               {"speed", Optional(s.speedKmh, 1)},
               {"noFix", s.noFix},
               {"notWriting", s.notWriting},
               {"radioFrozen", s.radioFrozen},
               {"cellChanges", s.cellChanges},
               {"deadSpots", s.deadSpots},
               {"inDeadSpot", s.inDeadSpot},
               {"stale", staleSeconds}};
  // Before the first record these four keys are left out altogether; after it, only "signal" can
  // be null.
  if (s.last) {
    const auto c = s.last->signalClass;
    data["signal"] = s.last->signalDbm ? Json(*s.last->signalDbm) : Json(nullptr);
    data["class"] = static_cast<int>(c);
    data["classLabel"] = std::string(map::ClassLabel(c));
    data["classRange"] = map::ClassRangeText(thresholds, c);
  }
  // A status changes the last event id of no one: it has none.
  return "event: status\ndata: " + Dump(data) + "\n\n";
}

std::optional<StreamPosition> ParseStreamPosition(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  StreamPosition position;
  // The whole part must be digits: "3:120" gives 3 and 120, while "3:", "3:-1", "3:12x" and a
  // number too large for 64 bits give no position.
  const auto number = [](std::string_view part, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    return !part.empty() && error == std::errc{} && end == part.data() + part.size();
  };
  if (!number(text.substr(0, colon), position.generation) ||
      !number(text.substr(colon + 1), position.seq)) {
    return std::nullopt;
  }
  return position;
}

}  // namespace ostrel::live
