#include <array>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "MapWriter.h"

namespace ostrel::map {
namespace {

// Why a record gives no measurement; the counts say so at the end.
enum class LeftOut { NoCell, NoRadio, ZeroOrNoNumber, NoService, NoPosition, NoTime };
constexpr std::size_t kLeftOutKinds = 6;

// A record as the open cell databases take one: a cell that the network
// names unmistakably, a signal, a place and a time.
struct Measurement {
  std::uint32_t mcc = 0;
  std::string mnc;  // with its leading zeros: "01" and "001" are two networks
  std::uint64_t lac = 0, cid = 0;
  int signalDbm = 0;
  NetworkType radio = NetworkType::Unknown;
};

std::optional<std::uint64_t> Decimal(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [next, fault] = std::from_chars(text.data(), end, value);
  if (text.empty() || fault != std::errc{} || next != end) return std::nullopt;
  return value;
}

// The record's cell, or why there is none. The PLMN is the MCC's three
// digits and the MNC's two or three; LAC and cell are MWconn's decimal
// numbers. A record with a 0 among them names no cell (the modem had not
// learnt it), and one with 0 dBm or no signal was taken without service.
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
  if (point.network != NetworkType::Gprs && point.network != NetworkType::Umts) {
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
  Measurement m;
  m.signalDbm = *r.signalDbm;
  m.radio = point.network;
  const std::string_view plmn = r.plmn;
  const auto mcc = plmn.size() >= 3 ? Decimal(plmn.substr(0, 3)) : std::nullopt;
  const auto mnc = plmn.size() >= 5 && plmn.size() <= 6 ? Decimal(plmn.substr(3)) : std::nullopt;
  const auto lac = Decimal(r.lac);
  const auto cid = Decimal(r.cid);
  if (!mcc || !mnc || !lac || !cid || *mcc == 0 || *lac == 0 || *cid == 0) {
    why = LeftOut::ZeroOrNoNumber;
    return std::nullopt;
  }
  m.mcc = static_cast<std::uint32_t>(*mcc);
  m.mnc = std::string(plmn.substr(3));
  m.lac = *lac;
  m.cid = *cid;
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
        "with an MCC, LAC or cell that is 0 or not a number",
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
    out_ << m->mcc << ',' << m->mnc << ',' << m->lac << ',' << m->cid << ','
         << DegreesText(point.record.longitude) << ',' << DegreesText(point.record.latitude) << ','
         << m->signalDbm << ',' << point.record.seconds * 1000 << ",,,,"
         << (m->radio == NetworkType::Umts ? "UMTS" : "GSM") << "\r\n";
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
    tower["radioType"] = m->radio == NetworkType::Umts ? "wcdma" : "gsm";
    tower["mobileCountryCode"] = m->mcc;
    // A number here, as the protocol has it: the leading zeros are lost.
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
