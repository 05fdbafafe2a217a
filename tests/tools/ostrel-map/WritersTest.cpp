#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <rapidxml/rapidxml.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "LogReader.h"
#include "MapWriter.h"
#include "SafeText.h"

namespace ostrel::test {
namespace {

using namespace ostrel::map;

// Texts that break a writer that escapes by hand: markup, quotes, separators,
// a CDATA end, control characters and bytes that are not UTF-8.
constexpr std::string_view kHostileFile = "dir/<x>&\"y\",'z'\xE9.log";
// No ";": the log itself cannot carry one inside a column.
constexpr std::string_view kHostilePlmn = "<plmn>&amp&#38\"'";
constexpr std::string_view kHostileLac = "]]>\x01\x1B[2J";
constexpr std::string_view kHostileCid = "a,b\"c\td\x85";

struct Written {
  std::string text;
  std::vector<LogRecord> records;
};

// Two runs: an 8-column record with hostile cell texts and a 4-column one.
Written Write(OutputFormat format) {
  std::string why;
  std::vector<LogRecord> records;
  // .value() throws, and so fails the test, should a line not parse.
  records.push_back(LogReader::ParseRecord(
                        "{23.03.94;12:35:19;4807.038N;01131.000E;-85;" + std::string(kHostilePlmn) +
                            ";" + std::string(kHostileLac) + ";" + std::string(kHostileCid) + "}",
                        why)
                        .value());
  records.back().line = 2;
  records.push_back(
      LogReader::ParseRecord("{01.01.00;00:00:00;0030.000S;00030.000W}", why).value());
  records.back().line = 7;
  const Thresholds thresholds = DefaultThresholds(NetworkType::Umts);
  std::ostringstream out;
  SummaryOptions options;
  options.thresholds = thresholds;
  auto writer = MakeWriter(format, out, options);
  const std::string file = SafeText(kHostileFile);
  writer->BeginFile(file);
  int run = 0;
  for (const LogRecord& r : records) {
    ++run;
    writer->Write({r, thresholds.Classify(r.signalDbm), run, file, IsoText(*r.time),
                   SafeText(r.plmn), SafeText(r.lac), SafeText(r.cid)});
  }
  writer->Finish(Summary(options));
  return {out.str(), records};
}

TEST(GeoJsonWriterTest, PointsWithLongitudeFirstAndEveryTextIntact) {
  const Written w = Write(OutputFormat::GeoJson);
  const auto json = nlohmann::json::parse(w.text);  // throws on bad JSON or UTF-8
  EXPECT_EQ(json["type"], "FeatureCollection");
  ASSERT_EQ(json["features"].size(), 2u);
  const auto& first = json["features"][0];
  EXPECT_EQ(first["geometry"]["type"], "Point");
  EXPECT_NEAR(first["geometry"]["coordinates"][0].get<double>(), 11.5166667, 1e-9);
  EXPECT_NEAR(first["geometry"]["coordinates"][1].get<double>(), 48.1173, 1e-9);
  const auto& p = first["properties"];
  EXPECT_EQ(p["time"], "1994-03-23T12:35:19Z");
  EXPECT_EQ(p["signal_dbm"], -85);
  EXPECT_EQ(p["signal_class"], "excellent");
  EXPECT_EQ(p["plmn"], SafeText(kHostilePlmn));
  EXPECT_EQ(p["lac"], SafeText(kHostileLac));
  EXPECT_EQ(p["cid"], SafeText(kHostileCid));
  EXPECT_EQ(p["file"], SafeText(kHostileFile));
  EXPECT_EQ(p["line"], 2);
  const auto& second = json["features"][1];
  EXPECT_EQ(second["geometry"]["coordinates"], nlohmann::json::parse("[-0.5,-0.5]"));
  EXPECT_TRUE(second["properties"]["signal_dbm"].is_null());
  EXPECT_TRUE(second["properties"]["plmn"].is_null());
  EXPECT_EQ(second["properties"]["signal_class"], "unknown");
  EXPECT_EQ(second["properties"]["time"], "2000-01-01T00:00:00Z");
}

// The first element below `parent` with that name; fails the test if none.
rapidxml::xml_node<>* Child(rapidxml::xml_node<>* parent, const char* name) {
  auto* node = parent != nullptr ? parent->first_node(name) : nullptr;
  EXPECT_NE(node, nullptr) << name;
  return node;
}

std::string Text(rapidxml::xml_node<>* node) {
  return node != nullptr ? std::string(node->value(), node->value_size()) : "<none>";
}

TEST(GpxWriterTest, OneSegmentPerRunAndTheRadioValuesInExtensions) {
  Written w = Write(OutputFormat::Gpx);
  rapidxml::xml_document<> doc;
  doc.parse<0>(w.text.data());  // throws on markup that is not well-formed
  auto* gpx = Child(&doc, "gpx");
  ASSERT_NE(gpx, nullptr);
  EXPECT_STREQ(gpx->first_attribute("version")->value(), "1.1");
  EXPECT_STREQ(gpx->first_attribute("xmlns:ostrel")->value(), "urn:ostrel:gpx-extensions:1");
  auto* trk = Child(gpx, "trk");
  ASSERT_NE(trk, nullptr);
  auto* segment = Child(trk, "trkseg");
  ASSERT_NE(segment, nullptr);
  ASSERT_NE(segment->next_sibling("trkseg"), nullptr);
  auto* point = Child(segment, "trkpt");
  ASSERT_NE(point, nullptr);
  EXPECT_STREQ(point->first_attribute("lat")->value(), "48.1173000");
  EXPECT_STREQ(point->first_attribute("lon")->value(), "11.5166667");
  EXPECT_EQ(Text(Child(point, "time")), "1994-03-23T12:35:19Z");
  auto* ext = Child(point, "extensions");
  EXPECT_EQ(Text(Child(ext, "ostrel:signal_dbm")), "-85");
  EXPECT_EQ(Text(Child(ext, "ostrel:plmn")), SafeText(kHostilePlmn));
  EXPECT_EQ(Text(Child(ext, "ostrel:lac")), SafeText(kHostileLac));
  EXPECT_EQ(Text(Child(ext, "ostrel:cid")), SafeText(kHostileCid));
  EXPECT_EQ(Text(Child(ext, "ostrel:file")), SafeText(kHostileFile));
  auto* second = Child(segment->next_sibling("trkseg"), "trkpt");
  ASSERT_NE(second, nullptr);
  auto* secondExt = Child(second, "extensions");
  ASSERT_NE(secondExt, nullptr);
  EXPECT_EQ(secondExt->first_node("ostrel:signal_dbm"), nullptr);  // a GPS-only record
  EXPECT_EQ(Text(Child(secondExt, "ostrel:signal_class")), "unknown");
}

TEST(KmlWriterTest, StylesPerClassInKmlColoursAndAFolderPerFile) {
  Written w = Write(OutputFormat::Kml);
  rapidxml::xml_document<> doc;
  doc.parse<0>(w.text.data());
  auto* document = Child(Child(&doc, "kml"), "Document");
  ASSERT_NE(document, nullptr);
  std::vector<std::string> styles;
  for (auto* s = document->first_node("Style"); s != nullptr; s = s->next_sibling("Style")) {
    styles.push_back(std::string(s->first_attribute("id")->value()) + "=" +
                     Text(Child(Child(s, "IconStyle"), "color")));
  }
  EXPECT_EQ(styles,
            (std::vector<std::string>{"excellent=ff50981a", "good=ff60cf91", "fair=ff8be0fe",
                                      "poor=ff598dfc", "dead=ff2730d7", "unknown=ff808080"}));
  auto* folder = Child(document, "Folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Text(Child(folder, "name")), SafeText(kHostileFile));
  auto* placemark = Child(folder, "Placemark");
  ASSERT_NE(placemark, nullptr);
  EXPECT_EQ(Text(Child(placemark, "styleUrl")), "#excellent");
  EXPECT_EQ(Text(Child(Child(placemark, "TimeStamp"), "when")), "1994-03-23T12:35:19Z");
  EXPECT_EQ(Text(Child(Child(placemark, "Point"), "coordinates")), "11.5166667,48.1173000");
  std::vector<std::string> data;
  for (auto* d = Child(placemark, "ExtendedData")->first_node("Data"); d != nullptr;
       d = d->next_sibling("Data")) {
    data.push_back(std::string(d->first_attribute("name")->value()) + "=" +
                   Text(Child(d, "value")));
  }
  EXPECT_EQ(data, (std::vector<std::string>{
                      "signal_dbm=-85", "signal_class=excellent", "plmn=" + SafeText(kHostilePlmn),
                      "lac=" + SafeText(kHostileLac), "cid=" + SafeText(kHostileCid),
                      "file=" + SafeText(kHostileFile), "line=2"}));
  EXPECT_EQ(Text(Child(placemark->next_sibling("Placemark"), "styleUrl")), "#unknown");
}

// RFC 4180 rows, as a spreadsheet reads them.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.emplace_back(1);
      ++i;
    } else {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

TEST(CsvWriterTest, QuotedWhereNeededWithPointDecimalsAndCrLf) {
  const Written w = Write(OutputFormat::Csv);
  const auto rows = ParseCsv(w.text);
  ASSERT_EQ(rows.size(), 3u) << w.text;
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"time", "latitude", "longitude", "signal_dbm", "signal_class",
                                      "plmn", "lac", "cid", "run", "file", "line"}));
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"1994-03-23T12:35:19Z", "48.1173000", "11.5166667", "-85",
                                      "excellent", SafeText(kHostilePlmn), SafeText(kHostileLac),
                                      SafeText(kHostileCid), "1", SafeText(kHostileFile), "2"}));
  EXPECT_EQ(rows[2],
            (std::vector<std::string>{"2000-01-01T00:00:00Z", "-0.5000000", "-0.5000000", "",
                                      "unknown", "", "", "", "2", SafeText(kHostileFile), "7"}));
}

TEST(CsvWriterTest, TextsThatASpreadsheetTakesForFormulasStayTexts) {
  std::string why;
  const LogRecord record =
      LogReader::ParseRecord("{23.03.94;12:35:19;4807.038N;01131.000E;-85;=1+2;+1;@SUM(A1)}", why)
          .value();
  std::ostringstream out;
  const auto writer = MakeCsvWriter(out);
  writer->Write({record, SignalClass::Excellent, 1, "-drive.log", IsoText(*record.time),
                 record.plmn, record.lac, record.cid});
  const auto rows = ParseCsv(out.str());
  ASSERT_EQ(rows.size(), 2u) << out.str();
  // The signal stays a number; every text that starts like a formula gets
  // an apostrophe first.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1994-03-23T12:35:19Z", "48.1173000", "11.5166667",
                                               "-85", "excellent", "'=1+2", "'+1", "'@SUM(A1)", "1",
                                               "'-drive.log", "0"}));
}

TEST(HtmlWriterTest, TextsFromTheLogCannotEndTheScript) {
  const Written w = Write(OutputFormat::Html);
  // The page's own script elements, and no more: a hostile text stays inside
  // its JSON string.
  std::size_t ends = 0;
  for (std::size_t at = w.text.find("</script>"); at != std::string::npos;
       at = w.text.find("</script>", at + 1)) {
    ++ends;
  }
  EXPECT_EQ(ends, 4u);
  const std::size_t start = w.text.find("var points = [");
  const std::size_t end = w.text.find("\n];\nvar summary", start);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const auto points = nlohmann::json::parse(w.text.substr(start + 13, end + 2 - (start + 13)));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0][3]["plmn"], SafeText(kHostilePlmn));
  EXPECT_EQ(points[0][3]["file"], SafeText(kHostileFile));
  EXPECT_EQ(points[1][2], static_cast<int>(SignalClass::Unknown));
}

TEST(SvgWriterTest, WellFormedWithADotPerSignalInItsClassColour) {
  Written w = Write(OutputFormat::Svg);
  rapidxml::xml_document<> doc;
  doc.parse<0>(w.text.data());
  auto* svg = Child(&doc, "svg");
  ASSERT_NE(svg, nullptr);
  std::vector<std::string> dots;
  for (auto* c = svg->first_node("circle"); c != nullptr; c = c->next_sibling("circle")) {
    dots.push_back(c->first_attribute("fill")->value());
  }
  EXPECT_EQ(dots, std::vector<std::string>{"#1a9850"});  // the GPS-only record has no dot
}

TEST(SvgWriterTest, TheLineBreaksAtGapsAndBetweenRuns) {
  std::string why;
  SummaryOptions options;
  options.thresholds = DefaultThresholds(NetworkType::Umts);
  options.gapSeconds = 60;
  std::ostringstream out;
  auto writer = MakeWriter(OutputFormat::Svg, out, options);
  struct Entry {
    std::string_view line;
    int run;
  };
  const Entry entries[] = {
      {"{20.08.18;09:00:00;4800.000N;01100.000E;-80}", 1},
      {"{20.08.18;09:00:10;4800.100N;01100.000E;-90}", 1},
      {"{20.08.18;09:03:20;4801.000N;01100.000E;-100}", 1},  // 190 s later: a gap
      {"{20.08.18;09:03:30;4801.100N;01100.000E;-100}", 1},
      {"{20.08.18;09:03:40;4801.200N;01100.000E;-100}", 2},  // a new run
  };
  for (const Entry& e : entries) {
    const LogRecord r = LogReader::ParseRecord(e.line, why).value();
    writer->Write(
        {r, options.thresholds.Classify(r.signalDbm), e.run, "f", IsoText(*r.time), "", "", ""});
  }
  writer->Finish(Summary(options));
  std::string text = out.str();
  rapidxml::xml_document<> doc;
  doc.parse<0>(text.data());
  std::vector<std::size_t> pointsPerLine;
  for (auto* line = Child(&doc, "svg")->first_node("polyline"); line != nullptr;
       line = line->next_sibling("polyline")) {
    const std::string_view points = line->first_attribute("points")->value();
    pointsPerLine.push_back(
        static_cast<std::size_t>(std::count(points.begin(), points.end(), ',')));
  }
  EXPECT_EQ(pointsPerLine, (std::vector<std::size_t>{2, 2, 1}));
}

// Two records as the program writes them for RMC sentences without a date
// (one cut before its checksum) and without date or position.
std::string WriteWithoutTimeOrPosition(OutputFormat format) {
  std::string why;
  SummaryOptions options;
  options.thresholds = DefaultThresholds(NetworkType::Umts);
  std::ostringstream out;
  auto writer = MakeWriter(format, out, options);
  writer->BeginFile("f");
  for (std::string_view line :
       {"{..;00:10:53;4404.14083N;12118.85886W;-85}", "{..;00:03:46;;;-85}"}) {
    const LogRecord r = LogReader::ParseRecord(line, why).value();
    writer->Write({r, options.thresholds.Classify(r.signalDbm), 1, "f", "", "", "", ""});
  }
  writer->Finish(Summary(options));
  return out.str();
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(WritersTest, RecordsWithoutTimeOrPositionLeaveOutWhatTheyLack) {
  const auto rows = ParseCsv(WriteWithoutTimeOrPosition(OutputFormat::Csv));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(rows[1].begin(), rows[1].begin() + 4),
            (std::vector<std::string>{"", "44.0690138", "-121.3143143", "-85"}));
  EXPECT_EQ(std::vector<std::string>(rows[2].begin(), rows[2].begin() + 4),
            (std::vector<std::string>{"", "", "", "-85"}));

  const auto json = nlohmann::json::parse(WriteWithoutTimeOrPosition(OutputFormat::GeoJson));
  ASSERT_EQ(json["features"].size(), 2u);
  EXPECT_TRUE(json["features"][0]["properties"]["time"].is_null());
  EXPECT_EQ(json["features"][0]["geometry"]["type"], "Point");
  EXPECT_TRUE(json["features"][1]["geometry"].is_null());  // an unlocated feature
  EXPECT_EQ(json["features"][1]["properties"]["signal_dbm"], -85);

  // The maps draw the placed record alone, with no time; the time axis has
  // neither.
  std::string gpx = WriteWithoutTimeOrPosition(OutputFormat::Gpx);
  EXPECT_EQ(Count(gpx, "<trkpt"), 1u);
  EXPECT_EQ(Count(gpx, "<time>"), 0u);
  std::string kml = WriteWithoutTimeOrPosition(OutputFormat::Kml);
  EXPECT_EQ(Count(kml, "<Placemark"), 1u);
  EXPECT_EQ(Count(kml, "<TimeStamp"), 0u);
  for (std::string* xml : {&gpx, &kml}) {
    rapidxml::xml_document<> doc;
    EXPECT_NO_THROW(doc.parse<0>(xml->data()));
  }
  const std::string html = WriteWithoutTimeOrPosition(OutputFormat::Html);
  EXPECT_EQ(Count(html, "\"time\":null"), 1u);
  EXPECT_EQ(Count(WriteWithoutTimeOrPosition(OutputFormat::Svg), "<circle"), 0u);
}

TEST(OutputFormatTest, TheExtensionNamesTheFormat) {
  EXPECT_EQ(FormatOfFileName("a.csv"), OutputFormat::Csv);
  EXPECT_EQ(FormatOfFileName("dir.v2/A.GeoJSON"), OutputFormat::GeoJson);
  EXPECT_EQ(FormatOfFileName("a.gpx"), OutputFormat::Gpx);
  EXPECT_EQ(FormatOfFileName("a.KML"), OutputFormat::Kml);
  EXPECT_EQ(FormatOfFileName("a.svg"), OutputFormat::Svg);
  EXPECT_EQ(FormatOfFileName("a.html"), OutputFormat::Html);
  EXPECT_EQ(FormatOfFileName("a.json"), std::nullopt);
  EXPECT_EQ(FormatOfFileName("csv"), std::nullopt);
}

}  // namespace
}  // namespace ostrel::test
