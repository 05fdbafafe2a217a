#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "HtmlGrid.h"
#include "JoinedColumns.h"
#include "LeafletAssets.h"
#include "MapWriter.h"

namespace ostrel::map {
namespace {

// JSON inside a <script> element: "</script>" or "<!--" in a text would end
// or bend the element, so every "<" (found only inside strings) is written as
// its JSON escape.
std::string ScriptJson(const nlohmann::ordered_json& value) {
  std::string text = value.dump();
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

// Script errors are noted on the page itself, so that a headless browser can
// tell a page that drew from one that failed.
constexpr std::string_view kErrorTrap =
    "window.addEventListener('error', function (e) { document.documentElement.setAttribute("
    "'data-script-error', String(e.message)); });";

// Base64 of a column's bytes, written as it is made.
void WriteBase64(std::ostream& out, const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<char, 4096> text{};
  std::size_t used = 0;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t left = size - i;
    const std::uint32_t triple = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                 (left > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                 (left > 2 ? bytes[i + 2] : 0);
    text[used++] = kDigits[triple >> 18 & 63];
    text[used++] = kDigits[triple >> 12 & 63];
    text[used++] = left > 1 ? kDigits[triple >> 6 & 63] : '=';
    text[used++] = left > 2 ? kDigits[triple & 63] : '=';
    if (used == text.size()) {
      out.write(text.data(), static_cast<std::streamsize>(used));
      used = 0;
    }
  }
  out.write(text.data(), static_cast<std::streamsize>(used));
}

// A column of a block: its values as little-endian bytes, the order the
// page's typed arrays read them in.
class Column {
 public:
  template <typename T>
  void Add(T value) {
    using Unsigned = std::make_unsigned_t<T>;
    const auto bits = static_cast<Unsigned>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bytes_.push_back(static_cast<unsigned char>(bits >> (8 * i) & 0xFF));
    }
  }
  void WriteTo(std::ostream& out, std::string_view key) const {
    out << ",\"" << key << "\":\"";
    WriteBase64(out, bytes_.data(), bytes_.size());
    out << '"';
  }
  void Clear() { bytes_.clear(); }
  std::size_t Size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

// One page that works offline: Leaflet and the page's script inlined, the
// records as blocks of columns, each block a script element written once it
// is full, the summary at the end. The writer holds one block at a time, so
// its memory stays the same however long the logs are; the page holds a few
// typed arrays, about 20 bytes per record, and draws them on one canvas.
// Every text from the logs reaches the page as JSON and is put in with
// textContent, never as markup.
class HtmlWriter final : public MapWriter {
 public:
  // Records per block: some 1.6 MB of script each, and a text of the cells
  // seen in a block ends it early once it has grown past kCellTextLimit.
  static constexpr std::size_t kBlockRecords = 65536;
  static constexpr std::size_t kCellTextLimit = 1 << 20;

  HtmlWriter(std::ostream& out, const Thresholds& thresholds) : out_(out), thresholds_(thresholds) {
    nlohmann::ordered_json classes = nlohmann::ordered_json::array();
    for (SignalClass c : kAllClasses) {
      classes.push_back({{"name", ClassName(c)},
                         {"label", ClassLabel(c)},
                         {"colour", ClassColour(c)},
                         {"range", ClassRangeText(thresholds, c)}});
    }
    out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         << "<title>ostrel-map</title>\n<script>" << kErrorTrap << "</script>\n<style>\n"
         << kLeafletStyle << '\n'
         << kMapPageStyle << "</style>\n<script>\n"
         << kLeafletScript << "\n</script>\n<script>\n"
         << kMapPageScript << "</script>\n</head>\n<body>\n<h1>Signal along the drive</h1>\n"
         << "<div id=\"map\"></div>\n<div id=\"legend\"></div>\n<pre id=\"summary\"></pre>\n"
         << "<script>ostrelClasses(" << ScriptJson(classes) << ");</script>\n";
  }

  void BeginFile(std::string_view file) override {
    out_ << "<script>ostrelFile(" << files_ << ',' << ScriptJson(std::string(file))
         << ");</script>\n";
    ++files_;
  }

  void Write(const MapPoint& point) override {
    const LogRecord& r = point.record;
    // The map shows places: a record without one has no dot.
    if (!r.hasPosition) return;
    const std::size_t index = records_++;
    // Seven decimals, as the other formats write them: Int32 holds 214.7°.
    lat_.Add(static_cast<std::int32_t>(std::lround(r.latitude * 1e7)));
    lon_.Add(static_cast<std::int32_t>(std::lround(r.longitude * 1e7)));
    signal_.Add(static_cast<std::int16_t>(r.signalDbm.value_or(0)));
    // The class, and whether the record holds a signal value.
    class_.Add(static_cast<std::uint8_t>(static_cast<unsigned>(point.signalClass) |
                                         (r.signalDbm ? 0x80u : 0u)));
    // Seconds since 1970 as Uint32 reach 2106, past the log's two-digit years;
    // 0, which no record's date (1980 to 2079) gives, is a record without one.
    time_.Add(static_cast<std::uint32_t>(r.time ? r.seconds : 0));
    line_.Add(static_cast<std::uint32_t>(r.line));
    if (point.run != run_) {
      run_ = point.run;
      runs_.push_back(nlohmann::ordered_json::array({index, files_ == 0 ? 0 : files_ - 1}));
    }
    // The cell is written where it changes, and with it a record without
    // one: a long drive in one cell costs nothing per record.
    // Empty texts are no cell: what is logged while there is no service.
    const bool hasCell =
        r.columns == 8 && !(point.plmn.empty() && point.lac.empty() && point.cid.empty());
    if (index == 0 || hasCell != hasCell_ ||
        (hasCell && (point.plmn != plmn_ || point.lac != lac_ || point.cid != cid_))) {
      hasCell_ = hasCell;
      plmn_ = point.plmn;
      lac_ = point.lac;
      cid_ = point.cid;
      if (hasCell) {
        cells_.push_back(nlohmann::ordered_json::array({index, plmn_, lac_, cid_}));
        cellText_ += plmn_.size() + lac_.size() + cid_.size();
      } else {
        cells_.push_back(nlohmann::ordered_json::array({index}));
      }
    }
    AddRadio(index, point.radio);
    if (++blockRecords_ == kBlockRecords || cellText_ > kCellTextLimit) WriteBlock();
  }

  // The joined radio values, like the cells, where they change: [index,
  // {column: value}] with the values the record has, [index] where it has
  // none after one that had. Records share the radio line in force, so the
  // list is short, and a page without radio logs has none.
  void AddRadio(std::size_t index, const JoinedRadio& radio) {
    const bool none = !radio.line && !radio.technology && radio.doubts == kNoDoubt;
    if (none) {
      if (!radioValues_.empty()) radio_.push_back(nlohmann::ordered_json::array({index}));
      radioValues_.clear();
      return;
    }
    // Compared by value: the join may keep its line in one place and
    // change it there.
    auto texts = JoinedValues(radio);
    if (texts == radioValues_) return;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    const auto columns = JoinedColumns();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!texts[i].empty()) values[std::string(columns[i].name)] = texts[i];
      cellText_ += texts[i].size();
    }
    radio_.push_back(nlohmann::ordered_json::array({index, std::move(values)}));
    radioValues_ = std::move(texts);
  }

  // With --grid: the squares' data and the function that draws them.
  void WriteGrid(const Grid& grid) override { gridScript_ = HtmlGridScript(grid, thresholds_); }

  void Finish(const Summary& summary) override {
    WriteBlock();
    std::ostringstream text;
    summary.Print(text);
    const nlohmann::ordered_json info = {{"gapSeconds", summary.Options().gapSeconds},
                                         {"gapMetres", summary.Options().gapMetres},
                                         {"summary", text.str()}};
    // The grid goes first: the page draws it once the records are in.
    if (!gridScript_.empty()) out_ << "<script>" << gridScript_ << "</script>\n";
    out_ << "<script>ostrelDone(" << ScriptJson(info) << ");</script>\n</body>\n</html>\n";
    out_.flush();
  }

 private:
  void WriteBlock() {
    if (blockRecords_ == 0) return;
    out_ << "<script>ostrelBlock({\"n\":" << blockRecords_;
    lat_.WriteTo(out_, "lat");
    lon_.WriteTo(out_, "lon");
    signal_.WriteTo(out_, "signal");
    class_.WriteTo(out_, "class");
    time_.WriteTo(out_, "time");
    line_.WriteTo(out_, "line");
    out_ << ",\"runs\":" << ScriptJson(runs_) << ",\"cells\":" << ScriptJson(cells_);
    if (!radio_.empty()) out_ << ",\"radio\":" << ScriptJson(radio_);
    out_ << "});</script>\n";
    for (Column* column : {&lat_, &lon_, &signal_, &class_, &time_, &line_}) column->Clear();
    runs_ = nlohmann::ordered_json::array();
    cells_ = nlohmann::ordered_json::array();
    radio_ = nlohmann::ordered_json::array();
    cellText_ = 0;
    blockRecords_ = 0;
  }

  std::ostream& out_;
  std::size_t files_ = 0;
  std::size_t records_ = 0;
  int run_ = 0;
  bool hasCell_ = false;
  std::string plmn_, lac_, cid_;
  // The block being filled.
  std::size_t blockRecords_ = 0;
  Column lat_, lon_, signal_, class_, time_, line_;
  nlohmann::ordered_json runs_ = nlohmann::ordered_json::array();
  nlohmann::ordered_json cells_ = nlohmann::ordered_json::array();
  std::size_t cellText_ = 0;
  // The joined radio values last written.
  nlohmann::ordered_json radio_ = nlohmann::ordered_json::array();
  std::vector<std::string> radioValues_;  // empty: none
  Thresholds thresholds_;
  std::string gridScript_;  // with --grid: its squares and addGrid
};

}  // namespace

std::unique_ptr<MapWriter> MakeHtmlWriter(std::ostream& out, const Thresholds& thresholds) {
  return std::make_unique<HtmlWriter>(out, thresholds);
}

}  // namespace ostrel::map
