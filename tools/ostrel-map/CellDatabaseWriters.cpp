#include <array>
#include <charconv>
#include <cmath>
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
  NoTime,
  InDoubt,
  NoRadioTypeInFormat
};
constexpr std::size_t kLeftOutKinds = 12;

// The radios the open cell databases take, with the identifiers each
// allows: a location or tracking area code of 1 to 65533 (0 and 65534 are
// reserved; 5G's tracking area has 24 bits), and a cell identity of 16 bits
// (GSM), 28 bits (UMTS's 12-bit RNC and 16-bit cell, LTE's ECI) or 36 bits
// (5G's NCI). The log's header names GPRS (GSM) or UMTS only; LTE and 5G
// come from a joined radio line or --technology. geosubmit knows no 5G
// radio type: its 5G records are left out there.
struct Radio {
  std::string_view openCellId, geoSubmit;  // geoSubmit "": the format has none
  std::uint64_t largestArea, largestCell;
  // The level that the databases' signal strength takes, in dBm.
  radiolog::Level level;
};
constexpr Radio kGsm{"GSM", "gsm", 65533, 0xFFFF, radiolog::Level::GsmRssi};
constexpr Radio kUmts{"UMTS", "wcdma", 65533, 0xFFFFFFF, radiolog::Level::UmtsRscp};
constexpr Radio kLte{"LTE", "lte", 65533, 0xFFFFFFF, radiolog::Level::LteRsrp};
constexpr Radio kNr{"NR", "", 0xFFFFFF, 0xFFFFFFFFFull, radiolog::Level::Nr5gRsrp};

const Radio* RadioOf(NetworkType network) {
  if (network == NetworkType::Gprs) return &kGsm;
  if (network == NetworkType::Umts) return &kUmts;
  return nullptr;
}

// 5G non-standalone is camped on its LTE anchor: the serving cell, its
// identities and RSRP are the LTE cell's.
const Radio* RadioOf(radiolog::Technology technology) {
  switch (technology) {
    case radiolog::Technology::Gsm:
      return &kGsm;
    case radiolog::Technology::Umts:
      return &kUmts;
    case radiolog::Technology::Lte:
    case radiolog::Technology::LteNr5g:
      return &kLte;
    case radiolog::Technology::Nr5g:
      break;
  }
  return &kNr;
}

// A record as the open cell databases take one: a cell that the network
// names unmistakably, a signal, a place and a time.
struct Measurement {
  std::string mcc;  // three digits, with its leading zeros: "001" is a test network
  std::string mnc;  // with its leading zeros: "01" and "001" are two networks
  std::uint64_t lac = 0, cid = 0;
  int signalDbm = 0;
  const Radio* radio = nullptr;
  std::optional<std::uint32_t> pci;  // from a joined radio line
};

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The cell and signal from the radio line joined to the record: the cell
// identity in full (LTE's ECI, 5G's NCI), the technology's own level.
// Without a level the record's signal stands in.
std::optional<Measurement> MeasurementOfLine(const MapPoint& point, const Radio& radio,
                                             LeftOut& why) {
  const radiolog::RadioLine& line = *point.radio.line;
  if (line.mcc.empty() || line.mnc.empty() || !line.areaCode || !line.cellId) {
    why = LeftOut::NoCell;
    return std::nullopt;
  }
  if (line.mcc.size() != 3 || line.mnc.size() < 2 || line.mcc == "000") {
    why = LeftOut::NotAPlmn;
    return std::nullopt;
  }
  Measurement m;
  if (const auto level = line[radio.level]) {
    m.signalDbm = static_cast<int>(std::lround(*level));
  } else if (point.record.signalDbm && *point.record.signalDbm != 0) {
    m.signalDbm = *point.record.signalDbm;
  } else {
    why = LeftOut::NoService;
    return std::nullopt;
  }
  m.mcc = line.mcc;
  m.mnc = line.mnc;
  m.lac = *line.areaCode;
  m.cid = *line.cellId;
  m.pci = line.pci;
  return m;
}

// The cell from the record's own columns. The PLMN is the MCC's three
// digits and the MNC's two or three; LAC and cell are in the forms that
// mwconn-mm writes (CellIdentifierText: decimal, or base 62 above 99999).
std::optional<Measurement> MeasurementOfRecord(const LogRecord& r, LeftOut& why) {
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
  Measurement m;
  m.signalDbm = r.signalDbm.value_or(0);
  m.mcc = std::string(plmn.substr(0, 3));
  m.mnc = std::string(plmn.substr(3));
  m.lac = lac->value;
  m.cid = cid->value;
  return m;
}

// The record's cell, or why there is none: from the joined radio line where
// there is one, else from the record (one with 0 dBm or no signal was taken
// without service). The radio is the joined technology
// (a radio line's or --technology's), else the log header's.
std::optional<Measurement> MeasurementOf(const MapPoint& point, LeftOut& why) {
  const LogRecord& r = point.record;
  // A stalled modem's, a stale or an unmeasurable report is no measurement.
  if (point.radio.doubts != kNoDoubt) {
    why = LeftOut::InDoubt;
    return std::nullopt;
  }
  const Radio* radio =
      point.radio.technology ? RadioOf(*point.radio.technology) : RadioOf(point.network);
  if (!point.radio.line) {
    if (r.columns != 8) {
      why = LeftOut::NoCell;
      return std::nullopt;
    }
    if (!r.signalDbm || *r.signalDbm == 0) {
      why = LeftOut::NoService;
      return std::nullopt;
    }
  }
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
  auto m = point.radio.line ? MeasurementOfLine(point, *radio, why) : MeasurementOfRecord(r, why);
  if (!m) return std::nullopt;
  if (m->lac < 1 || m->lac > radio->largestArea) {
    why = LeftOut::AreaOutOfRange;
    return std::nullopt;
  }
  if (m->cid < 1 || m->cid > radio->largestCell) {
    why = LeftOut::CellOutOfRange;
    return std::nullopt;
  }
  m->radio = radio;
  return m;
}

// Counts what was written and what was left out, for the line at the end.
class Tally {
 public:
  // `geoSubmit`: a radio that the format has no type for is left out.
  std::optional<Measurement> Take(const MapPoint& point, bool geoSubmit = false) {
    ++records_;
    LeftOut why{};
    auto m = MeasurementOf(point, why);
    if (m && geoSubmit && m->radio->geoSubmit.empty()) {
      why = LeftOut::NoRadioTypeInFormat;
      m.reset();
    }
    if (!m) ++leftOut_[static_cast<std::size_t>(why)];
    return m;
  }

  std::string Note() const {
    static constexpr std::array<std::string_view, kLeftOutKinds> kWhy{
        "without cell data",
        "without a radio type (no radio log line, --technology, or GPRS or UMTS header line)",
        "with a PLMN that is no MCC and MNC",
        "with a LAC or cell that is not a number",
        "with a cell identity written cut short (~)",
        "with a LAC outside 1 to 65533",
        "with a cell outside its radio's range (GSM 1 to 65535, UMTS and LTE 1 to 268435455, 5G "
        "1 to 68719476735)",
        "without service (0 dBm)",
        "without a position",
        "without a date",
        "with radio values in doubt (stalled, stale or out of range)",
        "on 5G, which the format has no radio type for"};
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
// upload allows. act is the radio: the joined technology's (GSM, UMTS,
// LTE, NR; 5G non-standalone is its LTE anchor), else the log header's.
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
    const auto m = tally_.Take(point, true);
    if (!m) return;
    nlohmann::ordered_json tower;
    tower["radioType"] = m->radio->geoSubmit;
    // Numbers here, as the protocol has them: the leading zeros are lost.
    tower["mobileCountryCode"] = std::stoi(m->mcc);
    tower["mobileNetworkCode"] = std::stoi(m->mnc);
    tower["locationAreaCode"] = m->lac;
    tower["cellId"] = m->cid;
    // The physical cell id of LTE goes where the format keeps UMTS's
    // scrambling code, as its documentation has it.
    if (m->pci && m->radio != &kGsm) tower["primaryScramblingCode"] = *m->pci;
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
