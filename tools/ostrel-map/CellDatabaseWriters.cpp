#include <array>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "CellIdentifierText.h"
#include "MapWriter.h"

namespace ostrel::map {
namespace {

// Why a record gives no measurement; the counts say so at the end, in this
// order.
enum class LeftOut {
  NoCell,
  NoRadio,
  NotAPlmn,
  NotAnIdentifier,
  CutCell,
  AreaOutOfRange,
  CellOutOfRange,
  NoService,
  NoPosition,
  NoTime
};
constexpr std::size_t kLeftOutKinds = 10;

// The radios the open cell databases take, with the identifiers each
// allows: a location or tracking area code of 1 to 65533 (0 and 65534 are
// reserved; 5G's tracking area has 24 bits), and a cell identity of 16 bits
// (GSM), 28 bits (UMTS's 12-bit RNC and 16-bit cell, LTE's ECI) or 36 bits
// (5G's NCI). The log's header names GPRS (GSM) or UMTS only; the others are
// here so that the table is the databases' whole rule.
struct Radio {
  std::string_view openCellId, geoSubmit;
  std::uint64_t largestArea, largestCell;
};
constexpr Radio kGsm{"GSM", "gsm", 65533, 0xFFFF};
constexpr Radio kUmts{"UMTS", "wcdma", 65533, 0xFFFFFFF};
[[maybe_unused]] constexpr Radio kLte{"LTE", "lte", 65533, 0xFFFFFFF};
[[maybe_unused]] constexpr Radio kNr{"NR", "nr", 0xFFFFFF, 0xFFFFFFFFFull};

const Radio* RadioOf(NetworkType network) {
  if (network == NetworkType::Gprs) return &kGsm;
  if (network == NetworkType::Umts) return &kUmts;
  return nullptr;
}

// A record as the open cell databases take one: a cell that the network
// names unmistakably, a signal, a place and a time.
struct Measurement {
  std::string mcc;  // three digits, with its leading zeros: "001" is a test network
  std::string mnc;  // with its leading zeros: "01" and "001" are two networks
  std::uint64_t lac = 0, cid = 0;
  int signalDbm = 0;
  const Radio* radio = nullptr;
};

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The record's cell, or why there is none. The PLMN is the MCC's three
// digits and the MNC's two or three; LAC and cell are in the forms that
// mwconn-mm writes (CellIdentifierText: decimal, or base 62 above 99999). A
// record with 0 dBm or no signal was taken without service.
std::optional<Measurement> MeasurementOf(const MapPoint& point, LeftOut& why) {
  const LogRecord& r = point.record;
  if (r.columns != 8) {
    why = LeftOut::NoCell;
    return std::nullopt;
  }
  if (!r.signalDbm || *r.signalDbm == 0) {
    why = LeftOut::NoService;
    return std::nullopt;
  }
  const Radio* radio = RadioOf(point.network);
  if (!radio) {
    why = LeftOut::NoRadio;
    return std::nullopt;
  }
  // A measurement is a place and a time: the log's records without a
  // position or a date have only half of it.
  if (!r.hasPosition) {
    why = LeftOut::NoPosition;
    return std::nullopt;
  }
  if (!r.time) {
    why = LeftOut::NoTime;
    return std::nullopt;
  }
  const std::string_view plmn = r.plmn;
  // MCC 000 is no country's.
  if (!AllDigits(plmn) || plmn.size() < 5 || plmn.size() > 6 || plmn.starts_with("000")) {
    why = LeftOut::NotAPlmn;
    return std::nullopt;
  }
  const auto lac = mwconnstandin::ParseIdentifierText(r.lac);
  const auto cid = mwconnstandin::ParseIdentifierText(r.cid);
  if (!lac || !cid || lac->cut) {
    why = LeftOut::NotAnIdentifier;
    return std::nullopt;
  }
  if (cid->cut) {
    why = LeftOut::CutCell;
    return std::nullopt;
  }
  if (lac->value < 1 || lac->value > radio->largestArea) {
    why = LeftOut::AreaOutOfRange;
    return std::nullopt;
  }
  if (cid->value < 1 || cid->value > radio->largestCell) {
    why = LeftOut::CellOutOfRange;
    return std::nullopt;
  }
  Measurement m;
  m.signalDbm = *r.signalDbm;
  m.radio = radio;
  m.mcc = std::string(plmn.substr(0, 3));
  m.mnc = std::string(plmn.substr(3));
  m.lac = lac->value;
  m.cid = cid->value;
  return m;
}

// Counts what was written and what was left out, for the line at the end.
class Tally {
 public:
  std::optional<Measurement> Take(const MapPoint& point) {
    ++records_;
    LeftOut why{};
    auto m = MeasurementOf(point, why);
    if (!m) ++leftOut_[static_cast<std::size_t>(why)];
    return m;
  }

  std::string Note() const {
    static constexpr std::array<std::string_view, kLeftOutKinds> kWhy{
        "without cell data",
        "without a radio type (no GPRS or UMTS header line)",
        "with a PLMN that is no MCC and MNC",
        "with a LAC or cell that is not a number",
        "with a cell identity written cut short (~)",
        "with a LAC outside 1 to 65533",
        "with a cell outside its radio's range (GSM 1 to 65535, UMTS 1 to 268435455)",
        "without service (0 dBm)",
        "without a position",
        "without a date"};
    std::size_t total = 0;
    std::string parts;
    for (std::size_t i = 0; i < kLeftOutKinds; ++i) {
      if (leftOut_[i] == 0) continue;
      total += leftOut_[i];
      parts +=
          (parts.empty() ? "" : ", ") + std::to_string(leftOut_[i]) + " " + std::string(kWhy[i]);
    }
    if (total == 0) return {};
    return std::to_string(total) + " of " + std::to_string(records_) +
           " records left out: " + parts;
  }

 private:
  std::size_t records_ = 0;
  std::array<std::size_t, kLeftOutKinds> leftOut_{};
};

// OpenCellID's CSV for uploading measurements, one row per measurement.
// measured_at is the time in milliseconds since 1970 (UTC); the columns
// the log has no value for (rating, speed, direction) stay empty, as the
// upload allows. act is the radio from the log's header line.
class OpenCellIdWriter final : public MapWriter {
 public:
  explicit OpenCellIdWriter(std::ostream& out) : out_(out) {
    out_ << "mcc,mnc,lac,cellid,lon,lat,signal,measured_at,rating,speed,direction,act\r\n";
  }

  void Write(const MapPoint& point) override {
    const auto m = tally_.Take(point);
    if (!m) return;
    out_ << std::stoi(m->mcc) << ',' << m->mnc << ',' << m->lac << ',' << m->cid << ','
         << DegreesText(point.record.longitude) << ',' << DegreesText(point.record.latitude) << ','
         << m->signalDbm << ',' << point.record.seconds * 1000 << ",,,," << m->radio->openCellId
         << "\r\n";
  }

  void Finish(const Summary&) override { out_.flush(); }
  std::string Note() const override { return tally_.Note(); }

 private:
  std::ostream& out_;
  Tally tally_;
};

// The geosubmit v2 request body: {"items": [...]}, one item per
// measurement with its one cell. Written as the records come, one item
// held at a time.
class GeoSubmitWriter final : public MapWriter {
 public:
  explicit GeoSubmitWriter(std::ostream& out) : out_(out) { out_ << "{\"items\":["; }

  void Write(const MapPoint& point) override {
    const auto m = tally_.Take(point);
    if (!m) return;
    nlohmann::ordered_json tower;
    tower["radioType"] = m->radio->geoSubmit;
    // Numbers here, as the protocol has them: the leading zeros are lost.
    tower["mobileCountryCode"] = std::stoi(m->mcc);
    tower["mobileNetworkCode"] = std::stoi(m->mnc);
    tower["locationAreaCode"] = m->lac;
    tower["cellId"] = m->cid;
    tower["signalStrength"] = m->signalDbm;
    nlohmann::ordered_json item;
    item["timestamp"] = point.record.seconds * 1000;
    item["position"] = {{"latitude", RoundedDegrees(point.record.latitude)},
                        {"longitude", RoundedDegrees(point.record.longitude)}};
    item["cellTowers"] = nlohmann::ordered_json::array({tower});
    out_ << (first_ ? "\n" : ",\n") << item.dump();
    first_ = false;
  }

  void Finish(const Summary&) override {
    out_ << "\n]}\n";
    out_.flush();
  }
  std::string Note() const override { return tally_.Note(); }

 private:
  std::ostream& out_;
  Tally tally_;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<MapWriter> MakeOpenCellIdWriter(std::ostream& out) {
  return std::make_unique<OpenCellIdWriter>(out);
}

std::unique_ptr<MapWriter> MakeGeoSubmitWriter(std::ostream& out) {
  return std::make_unique<GeoSubmitWriter>(out);
}

}  // namespace ostrel::map
