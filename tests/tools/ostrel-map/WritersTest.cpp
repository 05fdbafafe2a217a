/*
 * Feeds a few hand-written records through the map writers into string streams and reads the text
 * back: nlohmann::json for GeoJSON, libxml2 for GPX, KML and SVG, ParseCsv for CSV, and ReadPage
 * with Column for the HTML page. Helpers such as Write, Plot and WriteJoined parse the records,
 * make the writer, call BeginFile, Write and Finish in that order and return the output. The tests
 * mostly compare parsed cells, elements and properties, and search the raw text where the exact
 * form or the absence of a piece matters. The xmlNode pointers passed between the XML helpers
 * belong to an XmlDoc and are valid while it lives.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "JoinedColumns.h"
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
// XML 1.0 does not allow \x01 and \x1B even as character references, so escaping alone cannot
// carry this text into GPX or KML. On a terminal, \x1B[2J clears the screen. The hex escape ends
// at "[" because that is not a hex digit.
constexpr std::string_view kHostileLac = "]]>\x01\x1B[2J";
// The comma and the quote need CSV quoting, \t is a tab in front of the letter d, and 0x85 on its
// own is a UTF-8 continuation byte without a lead byte, which a strict JSON or XML parser rejects.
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
  // ParseRecord gets the text of one line and cannot know its number, so it is set by hand. The
  // tests look for 2 and 7; a record left alone shows 0, as the formula test for CSV expects.
  records.back().line = 2;
  // Both coordinates lie within one degree of zero: 30 minutes south and west give -0.5 and -0.5.
  // The degrees part is 0 here, so the minus sign has to come from the letter and cannot be
  // carried by the degrees.
  records.push_back(
      LogReader::ParseRecord("{01.01.00;00:00:00;0030.000S;00030.000W}", why).value());
  records.back().line = 7;
  // With the UMTS thresholds -85 dBm counts as "excellent", which the GeoJSON, KML and CSV
  // expectations rely on. Another network type here may move the class.
  const Thresholds thresholds = DefaultThresholds(NetworkType::Umts);
  std::ostringstream out;
  SummaryOptions options;
  options.thresholds = thresholds;
  auto writer = MakeWriter(format, out, options);
  // The writers get texts that have already gone through SafeText, so the tests compare with
  // SafeText(kHostile...) and not with the raw constants. What SafeText makes of a bad byte is
  // therefore not pinned down here, just that a writer hands its result on intact.
  const std::string file = SafeText(kHostileFile);
  writer->BeginFile(file);
  int run = 0;
  for (const LogRecord& r : records) {
    // Each record gets a run of its own, 1 and 2, which is why the GPX test finds two segments.
    // Dereferencing r.time below requires that both lines carry a date.
    ++run;
    writer->Write({r, thresholds.Classify(r.signalDbm), run, file, IsoText(*r.time),
                   SafeText(r.plmn), SafeText(r.lac), SafeText(r.cid)});
  }
  // The Summary has been given no records; the points come from Write alone. Finish has to run
  // before out.str() is read, since the HTML writer still holds its last block until then.
  writer->Finish(Summary(options));
  return {out.str(), records};
}

// The log's ddmm.mmm values become decimal degrees: 4807.038N is 48 + 7.038 / 60 = 48.1173 and
// 01131.000E is 11 + 31 / 60 = 11.5166667. GeoJSON puts longitude at index 0, so swapped
// coordinates fail both comparisons.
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
  // An exact comparison works here because -0.5 has an exact binary form, unlike the coordinates
  // of the first record, which need a tolerance.
  EXPECT_EQ(second["geometry"]["coordinates"], nlohmann::json::parse("[-0.5,-0.5]"));
  // The 4-column line has no signal and no cell. The properties must then be null and not 0 or "",
  // so that a missing value can be told from a measured one.
  EXPECT_TRUE(second["properties"]["signal_dbm"].is_null());
  EXPECT_TRUE(second["properties"]["plmn"].is_null());
  EXPECT_EQ(second["properties"]["signal_class"], "unknown");
  EXPECT_EQ(second["properties"]["time"], "2000-01-01T00:00:00Z");
}

// A document read back with libxml2's parser; Ok() is false when it is
// not well-formed.
class XmlDoc {
 public:
  // The null URL and encoding leave the encoding to the document's own declaration.
  // XML_PARSE_NONET keeps the parser off the network, and as XML_PARSE_RECOVER is not set, a
  // document that is not well-formed gives null instead of a repaired tree.
  explicit XmlDoc(std::string_view text)
      : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                           XML_PARSE_NONET)) {}
  // xmlFreeDoc accepts null, so a document that failed to parse needs no check here. It frees the
  // whole tree, and with it each node that the helpers have handed out.
  ~XmlDoc() { xmlFreeDoc(doc_); }
  // A copy would hold the same pointer and free the tree a second time.
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;
  bool Ok() const { return doc_ != nullptr; }
  // The document as the parent of its top element.
  xmlNode* Node() const { return reinterpret_cast<xmlNode*>(doc_); }

 private:
  // Owned, null after a failed parse. libxml2 lays out xmlDoc and xmlNode with the same leading
  // fields, among them children, and that is what lets Node() pass the document to First() as a
  // parent.
  xmlDoc* doc_;
};

// "ostrel:plmn" for an element in the namespace its document calls "ostrel".
std::string Name(const xmlNode* node) {
  std::string name = reinterpret_cast<const char*>(node->name);
  // An element in a default namespace has a namespace without a prefix and keeps its bare name, so
  // "gpx" or "kml" is found whatever xmlns the document declares. The prefix is the document's own
  // choice; the GPX test checks separately which URI it stands for.
  if (node->ns != nullptr && node->ns->prefix != nullptr) {
    // The parentheses build a std::string first. Without them the expression would add two char
    // pointers, which does not compile.
    name = reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
  }
  return name;
}

// The first element from `node` on (itself or a following sibling) with that
// name, or null.
xmlNode* From(xmlNode* node, std::string_view name) {
  for (; node != nullptr; node = node->next) {
    // Indentation and line breaks between elements are text nodes in the tree, so the type is
    // checked before the name.
    if (node->type == XML_ELEMENT_NODE && Name(node) == name) return node;
  }
  return nullptr;
}

// Accepting null lets calls be nested: when an outer element is missing, the inner lookups give
// null too instead of crashing the test program.
xmlNode* First(xmlNode* parent, std::string_view name) {
  return parent != nullptr ? From(parent->children, name) : nullptr;
}

// Starts behind `node`, so a loop of First and Next moves on and does not find the same element
// again.
xmlNode* Next(xmlNode* node, std::string_view name) {
  return node != nullptr ? From(node->next, name) : nullptr;
}

// The first element below `parent` with that name; fails the test if none.
xmlNode* Child(xmlNode* parent, std::string_view name) {
  xmlNode* node = First(parent, name);
  // EXPECT_NE records the failure but does not stop the test, so the caller still gets null. Tests
  // that go on to read from the node directly use ASSERT_NE on it; nested Child calls pass the
  // null along and report each name that is missing.
  EXPECT_NE(node, nullptr) << name;
  return node;
}

std::string Text(xmlNode* node) {
  if (node == nullptr) return "<none>";
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = reinterpret_cast<const char*>(content);
  // xmlNodeGetContent returns a copy that the caller owns, so it is turned into a std::string
  // first and then released with libxml2's own xmlFree. Attribute does the same with the result of
  // xmlGetProp.
  xmlFree(content);
  return text;
}

std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return "<none>";
  std::string text = reinterpret_cast<const char*>(value);
  xmlFree(value);
  return text;
}

// The namespace that `node` declares for `prefix`.
std::string Namespace(xmlNode* node, std::string_view prefix) {
  // nsDef lists just the declarations written on this element, not those inherited from a parent.
  // A default namespace has a null prefix and is skipped.
  for (xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) {
    if (ns->prefix != nullptr && reinterpret_cast<const char*>(ns->prefix) == prefix) {
      return reinterpret_cast<const char*>(ns->href);
    }
  }
  return "<none>";
}

// Write gives each record its own run, so the two records must land in two trkseg elements of one
// trk. The coordinates are compared as text, which pins the seven decimals and the decimal point.
// The signal and cell values are looked up with the "ostrel:" prefix, so one written into the GPX
// namespace itself would not be found.
TEST(GpxWriterTest, OneSegmentPerRunAndTheRadioValuesInExtensions) {
  Written w = Write(OutputFormat::Gpx);
  XmlDoc doc(w.text);
  ASSERT_TRUE(doc.Ok());
  auto* gpx = Child(doc.Node(), "gpx");
  ASSERT_NE(gpx, nullptr);
  EXPECT_EQ(Attribute(gpx, "version"), "1.1");
  EXPECT_EQ(Namespace(gpx, "ostrel"), "urn:ostrel:gpx-extensions:1");
  auto* trk = Child(gpx, "trk");
  ASSERT_NE(trk, nullptr);
  auto* segment = Child(trk, "trkseg");
  ASSERT_NE(segment, nullptr);
  ASSERT_NE(Next(segment, "trkseg"), nullptr);
  auto* point = Child(segment, "trkpt");
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(Attribute(point, "lat"), "48.1173000");
  EXPECT_EQ(Attribute(point, "lon"), "11.5166667");
  EXPECT_EQ(Text(Child(point, "time")), "1994-03-23T12:35:19Z");
  auto* ext = Child(point, "extensions");
  EXPECT_EQ(Text(Child(ext, "ostrel:signal_dbm")), "-85");
  EXPECT_EQ(Text(Child(ext, "ostrel:plmn")), SafeText(kHostilePlmn));
  EXPECT_EQ(Text(Child(ext, "ostrel:lac")), SafeText(kHostileLac));
  EXPECT_EQ(Text(Child(ext, "ostrel:cid")), SafeText(kHostileCid));
  EXPECT_EQ(Text(Child(ext, "ostrel:file")), SafeText(kHostileFile));
  auto* second = Child(Next(segment, "trkseg"), "trkpt");
  ASSERT_NE(second, nullptr);
  auto* secondExt = Child(second, "extensions");
  ASSERT_NE(secondExt, nullptr);
  EXPECT_EQ(First(secondExt, "ostrel:signal_dbm"), nullptr);  // a GPS-only record
  EXPECT_EQ(Text(Child(secondExt, "ostrel:signal_class")), "unknown");
}

// KML writes colours as alpha, blue, green, red. The SVG test expects #1a9850 for the excellent
// class, and with the bytes turned round and ff for opaque in front that is ff50981a here. A
// change to the palette has to be made in both places.
TEST(KmlWriterTest, StylesPerClassInKmlColoursAndAFolderPerFile) {
  Written w = Write(OutputFormat::Kml);
  XmlDoc doc(w.text);
  ASSERT_TRUE(doc.Ok());
  auto* document = Child(Child(doc.Node(), "kml"), "Document");
  ASSERT_NE(document, nullptr);
  std::vector<std::string> styles;
  // Collected in document order and compared as one list, so a missing, additional or reordered
  // style fails as well as a wrong colour.
  for (auto* s = First(document, "Style"); s != nullptr; s = Next(s, "Style")) {
    styles.push_back(Attribute(s, "id") + "=" + Text(Child(Child(s, "IconStyle"), "color")));
  }
  EXPECT_EQ(styles, (std::vector<std::string>{"excellent=ff50981a", "good=ff60cf91",
                                              "fair=ff8be0fe", "poor=ff598dfc", "dead=ff2730d7",
                                              "no_service=ff808080", "unknown=ffb47545"}));
  // The name check drops the 4 characters of "dir/" from kHostileFile. If the directory part of
  // that constant changes length, the 4 has to change too.
  auto* folder = Child(document, "Folder");
  ASSERT_NE(folder, nullptr);
  // GIS tools name the layer after the folder: the base name, the whole
  // name in the description.
  EXPECT_EQ(Text(Child(folder, "name")), SafeText(kHostileFile.substr(4)));
  EXPECT_EQ(Text(Child(folder, "description")), SafeText(kHostileFile));
  auto* placemark = Child(folder, "Placemark");
  ASSERT_NE(placemark, nullptr);
  EXPECT_EQ(Text(Child(placemark, "styleUrl")), "#excellent");
  EXPECT_EQ(Text(Child(Child(placemark, "TimeStamp"), "when")), "1994-03-23T12:35:19Z");
  EXPECT_EQ(Text(Child(Child(placemark, "Point"), "coordinates")), "11.5166667,48.1173000");
  std::vector<std::string> data;
  // One "name=value" text per Data element, again compared as a whole list. This pins the order of
  // the fields and shows that no field turns up that is not listed.
  for (auto* d = First(Child(placemark, "ExtendedData"), "Data"); d != nullptr;
       d = Next(d, "Data")) {
    data.push_back(Attribute(d, "name") + "=" + Text(Child(d, "value")));
  }
  EXPECT_EQ(data, (std::vector<std::string>{
                      "signal_dbm=-85", "signal_class=excellent", "plmn=" + SafeText(kHostilePlmn),
                      "lac=" + SafeText(kHostileLac), "cid=" + SafeText(kHostileCid),
                      "file=" + SafeText(kHostileFile), "line=2"}));
  // The second record has another run but the same file, so its Placemark is a sibling in the same
  // Folder. It has no signal, hence the style for unknown.
  EXPECT_EQ(Text(Child(Next(placemark, "Placemark"), "styleUrl")), "#unknown");
}

// RFC 4180 rows, as a spreadsheet reads them.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
  // Starts with one row of one empty cell and keeps to the rule that there is a current cell, so
  // rows.back().back() is valid at each character. The text a,"b""c" followed by CR LF gives the
  // row {a, b"c}.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one quote. It has to be tested before the single
      // one, which would end the quoted part; the ++i skips the second of the pair.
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
      // The 1 is the size of the new row: one empty cell, ready for the next character.
      rows.emplace_back(1);
      ++i;
    } else {
      // A CR or LF that is not part of a CR LF pair outside quotes lands in the cell. A writer
      // that ended its lines with LF alone would come back as a single row and fail the row
      // counts.
      rows.back().back() += c;
    }
  }
  // The CR LF after the last row has opened another row with one empty cell, which is not data. A
  // text without a final line end keeps its last row.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// Three rows are the header and the two records. The second record shows what missing values look
// like: empty cells for signal and cell identity, not 0 or a word, with the class still written
// out.
TEST(CsvWriterTest, QuotedWhereNeededWithPointDecimalsAndCrLf) {
  const Written w = Write(OutputFormat::Csv);
  const auto rows = ParseCsv(w.text);
  ASSERT_EQ(rows.size(), 3u) << w.text;
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"time", "latitude", "longitude", "signal_dbm", "signal_class",
                                      "plmn", "lac", "cid", "run", "file", "line", "wkt"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{
                         "1994-03-23T12:35:19Z", "48.1173000", "11.5166667", "-85", "excellent",
                         SafeText(kHostilePlmn), SafeText(kHostileLac), SafeText(kHostileCid), "1",
                         SafeText(kHostileFile), "2", "POINT (11.5166667 48.1173000)"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{
                         "2000-01-01T00:00:00Z", "-0.5000000", "-0.5000000", "", "unknown", "", "",
                         "", "2", SafeText(kHostileFile), "7", "POINT (-0.5000000 -0.5000000)"}));
}

TEST(CsvWriterTest, TextsThatASpreadsheetTakesForFormulasStayTexts) {
  std::string why;
  const LogRecord record =
      LogReader::ParseRecord("{23.03.94;12:35:19;4807.038N;01131.000E;-85;=1+2;+1;@SUM(A1)}", why)
          .value();
  std::ostringstream out;
  const auto writer = MakeCsvWriter(out);
  // Neither BeginFile nor Finish is called: the header and the row must be in the stream after
  // this one Write. The cell texts go in as parsed, and the file name starts with "-" so that this
  // sign is covered for texts as well as for the number.
  writer->Write({record, SignalClass::Excellent, 1, "-drive.log", IsoText(*record.time),
                 record.plmn, record.lac, record.cid});
  const auto rows = ParseCsv(out.str());
  ASSERT_EQ(rows.size(), 2u) << out.str();
  // The signal stays a number; every text that starts like a formula gets
  // an apostrophe first.
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"1994-03-23T12:35:19Z", "48.1173000", "11.5166667", "-85",
                                      "excellent", "'=1+2", "'+1", "'@SUM(A1)", "1", "'-drive.log",
                                      "0", "POINT (11.5166667 48.1173000)"}));
}

// The page's blocks of columns, as its script reads them.
struct PageBlocks {
  // The first argument of each ostrelBlock call, in page order.
  std::vector<nlohmann::json> blocks;
  // The whole argument list of each ostrelFile call as an array; index 1 is the file name.
  std::vector<nlohmann::json> files;
};

PageBlocks ReadPage(std::string_view page) {
  PageBlocks result;
  const auto arguments = [&](std::string_view call, std::vector<nlohmann::json>& into) {
    for (std::size_t at = page.find(call); at != std::string_view::npos;
         at = page.find(call, at + 1)) {
      // The call text includes the script tag, so a definition or other mention of the function
      // elsewhere in the page does not match. The arguments reach up to the next ");</script>",
      // which means that this sequence must not occur unescaped inside the data.
      const std::size_t start = at + call.size();
      const std::size_t end = page.find(");</script>", start);
      // The brackets turn an argument list into one JSON array: the arguments 0,"a" become
      // [0,"a"]. Parsing throws, and so fails the test, if an argument is not valid JSON.
      into.push_back(
          nlohmann::json::parse("[" + std::string(page.substr(start, end - start)) + "]"));
    }
  };
  std::vector<nlohmann::json> blocks;
  arguments("<script>ostrelBlock(", blocks);
  for (auto& b : blocks) result.blocks.push_back(b[0]);
  arguments("<script>ostrelFile(", result.files);
  return result;
}

// A column of a block: base64 of little-endian values.
template <typename T>
std::vector<T> Column(const nlohmann::json& block, const char* key) {
  // Undoes base64 and then puts the values together byte by byte, so the result does not depend on
  // the byte order of the machine running the test. The single int16 value -85 is 0xFFAB, stored
  // as the bytes AB FF and written "q/8=".
  const std::string text = block[key];
  std::vector<unsigned char> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const std::string_view digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (c == '=') break;
    bits = bits << 6 | static_cast<std::uint32_t>(digits.find(c));
    // Four digits of 6 bits make 24 bits, which are three bytes with the highest first. `count`
    // keeps running over the whole text; its remainder tells after the loop how many digits were
    // left over.
    if (++count % 4 == 0) {
      for (int shift : {16, 8, 0}) bytes.push_back(static_cast<unsigned char>(bits >> shift));
      bits = 0;
    }
  }
  // Two digits left over hold 12 bits: one byte and 4 filler bits. Three hold 18 bits: two bytes
  // and 2 filler bits. For "q/8=" the digits 42, 63 and 60 give AB after the shift by 10 and FF
  // after the shift by 2.
  if (count % 4 == 2) bytes.push_back(static_cast<unsigned char>(bits >> 4));
  if (count % 4 == 3) {
    bytes.push_back(static_cast<unsigned char>(bits >> 10));
    bytes.push_back(static_cast<unsigned char>(bits >> 2));
  }
  std::vector<T> values;
  for (std::size_t i = 0; i + sizeof(T) <= bytes.size(); i += sizeof(T)) {
    // Put together as unsigned and converted to T at the end, so that setting the top bit causes
    // no trouble on the way. AB | FF << 8 is 0xFFAB, which as int16_t is -85.
    std::make_unsigned_t<T> value = 0;
    for (std::size_t j = 0; j < sizeof(T); ++j) {
      value = static_cast<std::make_unsigned_t<T>>(value | bytes[i + j] << (8 * j));
    }
    values.push_back(static_cast<T>(value));
  }
  return values;
}

TEST(HtmlWriterTest, ColumnsHoldEveryValueAndTextsCannotEndTheScript) {
  const Written w = Write(OutputFormat::Html);
  // Every script element ends where it should: a hostile text stays inside
  // its JSON string.
  std::size_t opens = 0, ends = 0;
  // Searched without the closing ">" so that script tags with attributes count too. A "</script>"
  // that leaked out of a file or cell text would make `ends` larger than `opens`.
  for (std::size_t at = w.text.find("<script"); at != std::string::npos;
       at = w.text.find("<script", at + 1)) {
    ++opens;
  }
  for (std::size_t at = w.text.find("</script>"); at != std::string::npos;
       at = w.text.find("</script>", at + 1)) {
    ++ends;
  }
  EXPECT_EQ(ends, opens);
  const PageBlocks page = ReadPage(w.text);
  ASSERT_EQ(page.files.size(), 1u);
  EXPECT_EQ(page.files[0][1], SafeText(kHostileFile));
  ASSERT_EQ(page.blocks.size(), 1u);
  const auto& block = page.blocks[0];
  EXPECT_EQ(block["n"], 2);
  // Degrees times 10,000,000 as whole numbers: 48.1173 becomes 481173000 and -0.5 becomes
  // -5000000. Even 180 degrees, 1800000000, fits into an int32_t.
  EXPECT_EQ(Column<std::int32_t>(block, "lat"), (std::vector<std::int32_t>{481173000, -5000000}));
  EXPECT_EQ(Column<std::int32_t>(block, "lon"), (std::vector<std::int32_t>{115166667, -5000000}));
  // The column cannot hold null, so a record without a signal has 0 here. That 0 means nothing by
  // itself; the top bit of the class column tells whether there was a value.
  EXPECT_EQ(Column<std::int16_t>(block, "signal"), (std::vector<std::int16_t>{-85, 0}));
  // The class, with 0x80 where the record holds a signal value.
  EXPECT_EQ(Column<std::uint8_t>(block, "class"),
            (std::vector<std::uint8_t>{0x80 | static_cast<int>(SignalClass::Excellent),
                                       static_cast<int>(SignalClass::Unknown)}));
  // Seconds since 1970 in UTC: 1994-03-23 12:35:19 and 2000-01-01 00:00:00.
  EXPECT_EQ(Column<std::uint32_t>(block, "time"),
            (std::vector<std::uint32_t>{764426119, 946684800}));
  EXPECT_EQ(Column<std::uint32_t>(block, "line"), (std::vector<std::uint32_t>{2, 7}));
  EXPECT_EQ(block["runs"], nlohmann::json::parse("[[0,0],[1,0]]"));
  // The second record has no cell, so its entry ends after the 1, with no empty texts behind it.
  EXPECT_EQ(block["cells"],
            (nlohmann::json{
                {0, SafeText(kHostilePlmn), SafeText(kHostileLac), SafeText(kHostileCid)}, {1}}));
}

TEST(HtmlWriterTest, BlocksAreWrittenAsTheyFill) {
  // The writer holds one block of records, never the drive: the first is in
  // the output before the last record has come.
  std::string why;
  const LogRecord record =
      LogReader::ParseRecord("{17.05.24;08:00:00;4800.000N;01100.000E;-90;26201;100;1001}", why)
          .value();
  SummaryOptions options;
  options.thresholds = DefaultThresholds(NetworkType::Gprs);
  std::ostringstream out;
  auto writer = MakeWriter(OutputFormat::Html, out, options);
  writer->BeginFile("drive.log");
  // Must be more than one block holds and less than two, because the test expects exactly one
  // block before Finish and two after it. A change of the writer's block size may need another
  // number here.
  const std::size_t records = 65536 + 10;
  for (std::size_t i = 0; i < records; ++i) {
    writer->Write({record, SignalClass::Good, 1, "drive.log", "", "26201", "100", "1001"});
  }
  // Read before Finish on purpose: at this point the stream holds the full block, while the
  // remaining records are still in the writer.
  EXPECT_EQ(ReadPage(out.str()).blocks.size(), 1u);
  writer->Finish(Summary(options));
  const PageBlocks page = ReadPage(out.str());
  ASSERT_EQ(page.blocks.size(), 2u);
  EXPECT_EQ(page.blocks[0]["n"].get<std::size_t>() + page.blocks[1]["n"].get<std::size_t>(),
            records);
  // One cell all along: it is written once.
  EXPECT_EQ(page.blocks[0]["cells"].size() + page.blocks[1]["cells"].size(), 1u);
}

// Every element of that name below `node`, at any depth, whose class
// attribute starts with `cls` (any class when empty).
void Collect(xmlNode* node, std::string_view name, std::string_view cls,
             std::vector<xmlNode*>& into) {
  // Walks the tree depth first and in document order. It also goes down into elements that
  // matched, so nested matches are found too; `node` itself is not tested.
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const std::string value = Attribute(child, "class");
    // The class is compared by its start. "axis time" therefore picks one kind of axis, and
    // "title" does not match "panel-title". A short prefix would also take in longer class names
    // that begin with it.
    if (Name(child) == name && (cls.empty() || value.starts_with(cls))) into.push_back(child);
    Collect(child, name, cls, into);
  }
}

std::vector<xmlNode*> All(xmlNode* node, std::string_view name, std::string_view cls = {}) {
  std::vector<xmlNode*> found;
  Collect(node, name, cls, found);
  return found;
}

TEST(SvgWriterTest, WellFormedWithADotPerSignalInItsClassColour) {
  Written w = Write(OutputFormat::Svg);
  XmlDoc doc(w.text);
  ASSERT_TRUE(doc.Ok());
  auto* svg = Child(doc.Node(), "svg");
  ASSERT_NE(svg, nullptr);
  std::vector<std::string> dots;
  // The fill is the excellent colour as #rrggbb. Comparing the whole list also checks the number
  // of dots.
  for (auto* c : All(svg, "circle", "dot")) dots.push_back(Attribute(c, "fill"));
  EXPECT_EQ(dots, std::vector<std::string>{"#1a9850"});  // the GPS-only record has no dot
}

// The records of `lines`, each with its run, through the SVG writer.
std::string Plot(const std::vector<std::pair<std::string, int>>& lines) {
  std::string why;
  SummaryOptions options;
  options.thresholds = DefaultThresholds(NetworkType::Umts);
  // Fixed here so that the tests do not depend on the default: steps of 10 s stay joined, the 190
  // s in kTwoRuns break the line.
  options.gapSeconds = 60;
  std::ostringstream out;
  auto writer = MakeWriter(OutputFormat::Svg, out, options);
  writer->BeginFile("logs/drive.log");
  for (const auto& [line, run] : lines) {
    const LogRecord r = LogReader::ParseRecord(line, why).value();
    writer->Write(
        {r, options.thresholds.Classify(r), run, "logs/drive.log", IsoText(*r.time), "", "", ""});
  }
  writer->Finish(Summary(options));
  return out.str();
}

const std::vector<std::pair<std::string, int>> kTwoRuns = {
    {"{20.08.18;09:00:00;4800.000N;01100.000E;-80}", 1},
    {"{20.08.18;09:00:10;4800.100N;01100.000E;-90}", 1},
    {"{20.08.18;09:03:20;4801.000N;01100.000E;-100}", 1},  // 190 s later: a gap
    {"{20.08.18;09:03:30;4801.100N;01100.000E;-100}", 1},
    {"{20.08.18;09:03:40;4801.200N;01100.000E;-100}", 2},  // a new run
};

TEST(SvgWriterTest, APanelPerRunTheLineBrokenAtGapsAndTheBreakDrawn) {
  std::string text = Plot(kTwoRuns);
  XmlDoc doc(text);
  ASSERT_TRUE(doc.Ok());
  auto* svg = Child(doc.Node(), "svg");
  const auto panels = All(svg, "g", "panel");
  ASSERT_EQ(panels.size(), 2u);
  std::vector<std::size_t> pointsPerLine;
  for (auto* panel : panels) {
    for (auto* line : All(panel, "polyline", "signal")) {
      const std::string points = Attribute(line, "points");
      // An SVG point is written "x,y" and points are separated by spaces, so each comma is one
      // point: "1,2 3,4" has two.
      pointsPerLine.push_back(
          static_cast<std::size_t>(std::count(points.begin(), points.end(), ',')));
    }
  }
  // The first run has four records, split 2 and 2 by the gap; the second run has a single record
  // and still gets its own line.
  EXPECT_EQ(pointsPerLine, (std::vector<std::size_t>{2, 2, 1}));
  // The gap is bridged by a dashed line that the legend explains.
  EXPECT_EQ(All(panels[0], "line", "gap").size(), 1u);
  EXPECT_EQ(All(panels[1], "line", "gap").size(), 0u);
  // The 60 comes from gapSeconds in Plot.
  EXPECT_NE(text.find("more than 60 s without a record"), std::string::npos);
  const auto titles = All(svg, "text", "panel-title");
  ASSERT_EQ(titles.size(), 2u);
  // Plot passes "logs/drive.log", but the title shows the base name. The count covers the whole
  // run, both sides of the gap.
  EXPECT_EQ(Text(titles[0]), "Run 1, drive.log: 2018-08-20 09:00:00 to 09:03:30 UTC, 4 records");
  EXPECT_EQ(All(svg, "text", "title").size(), 1u);
}

TEST(SvgWriterTest, BothAxesHaveTicksWithLabels) {
  std::string text = Plot(kTwoRuns);
  XmlDoc doc(text);
  ASSERT_TRUE(doc.Ok());
  // at(0) throws when nothing was found, which fails the test, where [0] would read past the end.
  auto* panel = All(Child(doc.Node(), "svg"), "g", "panel").at(0);
  std::vector<std::string> times, levels;
  for (auto* t : All(All(panel, "g", "axis time").at(0), "text", "tick")) times.push_back(Text(t));
  for (auto* t : All(All(panel, "g", "axis dbm").at(0), "text", "tick")) levels.push_back(Text(t));
  // 3 min 30 s: a tick every 30 s, on round clock values.
  EXPECT_EQ(times, (std::vector<std::string>{"09:00:00", "09:00:30", "09:01:00", "09:01:30",
                                             "09:02:00", "09:02:30", "09:03:00", "09:03:30"}));
  // UMTS bands -85 to -115 with room: -70 to -130.
  EXPECT_EQ(levels,
            (std::vector<std::string>{"-70", "-80", "-90", "-100", "-110", "-120", "-130"}));
}

TEST(SvgWriterTest, ALongRunIsThinnedPerPixelColumnAndKeepsItsDips) {
  // Three hours a record a second, one of them far down: the line must
  // keep it, and stay a few points per pixel column.
  std::vector<std::pair<std::string, int>> lines;
  for (int i = 0; i < 3 * 3600; ++i) {
    char line[80];
    // Builds one line per second from 09:00:00 on, with levels cycling between -80 and -86. At i =
    // 5000 the time is 10:23:20 and the level -125. A line is under 50 characters, so the buffer
    // of 80 has room.
    std::snprintf(line, sizeof line, "{20.08.18;%02d:%02d:%02d;4800.000N;01100.000E;%d}",
                  9 + i / 3600, i / 60 % 60, i % 60, i == 5000 ? -125 : -80 - i % 7);
    lines.emplace_back(line, 1);
  }
  std::string text = Plot(lines);
  XmlDoc doc(text);
  ASSERT_TRUE(doc.Ok());
  auto* svg = Child(doc.Node(), "svg");
  std::size_t points = 0;
  std::string all;
  for (auto* line : All(svg, "polyline", "signal")) {
    const std::string p = Attribute(line, "points");
    points += static_cast<std::size_t>(std::count(p.begin(), p.end(), ','));
    // The spaces make sure that each y value has a comma before it and a space behind it, even the
    // last one of a line. The search for the dip below then matches a whole number and not the
    // beginning of a longer one.
    all += ' ' + p + ' ';
  }
  // That is at most 3760 points for 10800 records, so a line drawn without thinning fails.
  EXPECT_LE(points, 4 * 940u);  // first, lowest, highest and last of each column
  // Holds the dots of all classes, despite the name. The dip is picked out by the fill #d73027,
  // the colour that KML writes as ff2730d7 for the dead class.
  const auto dead = All(svg, "circle", "dot");
  const auto deadDot = std::find_if(dead.begin(), dead.end(),
                                    [](auto* c) { return Attribute(c, "fill") == "#d73027"; });
  ASSERT_NE(deadDot, dead.end()) << "the dip has no dot";
  // Dot and line share the same scale, so if thinning kept the dip, the dot's cy must appear as a
  // y value in one of the lines.
  EXPECT_NE(all.find("," + Attribute(*deadDot, "cy") + ' '), std::string::npos)
      << "the line does not reach the dip";
}

TEST(WritersTest, EveryFormatTellsNoServiceApart) {
  // What Ostrel logs while mwconn-mm has no modem.
  std::string why;
  const LogRecord record =
      LogReader::ParseRecord("{17.05.24;08:00:00;4800.000N;01100.000E;0;;;}", why).value();
  SummaryOptions options;
  options.thresholds = DefaultThresholds(NetworkType::Unknown);
  // Classify gets the whole record here, not just the signal value. The test stops if the class is
  // not NoService, since the expectations below would then mean nothing.
  const SignalClass signalClass = options.thresholds.Classify(record);
  ASSERT_EQ(signalClass, SignalClass::NoService);
  // Its class says it, and no format gives its 0 dBm as a value.
  struct Case {
    OutputFormat format;
    std::string_view expected, absent;
  };
  // For each format, a piece that must be in the output and one that must not. GPX and KML must
  // not mention signal_dbm at all, while CSV leaves the cell empty and GeoJSON writes null. The
  // SVG piece contains the position of the dot, so a change to the plot's layout has to be
  // followed here.
  const Case cases[] = {
      {OutputFormat::Csv, ",,no_service,", ",0,no_service"},
      {OutputFormat::GeoJson, "\"signal_dbm\":null,\"signal_class\":\"no_service\"",
       "\"signal_dbm\":0"},
      {OutputFormat::Gpx, "<ostrel:signal_class>no_service</ostrel:signal_class>", "signal_dbm"},
      {OutputFormat::Kml, "<styleUrl>#no_service</styleUrl>", "signal_dbm"},
      {OutputFormat::Svg, "<circle class=\"dot\" cx=\"70.0\" cy=\"228\" r=\"3\" fill=\"#808080\"/>",
       "no value"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    auto writer = MakeWriter(c.format, out, options);
    writer->BeginFile("no-modem.log");
    writer->Write({record, signalClass, 1, "no-modem.log", IsoText(*record.time), "", "", ""});
    writer->Finish(Summary(options));
    EXPECT_NE(out.str().find(c.expected), std::string::npos)
        << static_cast<int>(c.format) << ": " << c.expected;
    EXPECT_EQ(out.str().find(c.absent), std::string::npos)
        << static_cast<int>(c.format) << ": " << c.absent;
  }
  // The page is tested apart from the table because its classes are base64 in a column and cannot
  // be found by a text search.
  std::ostringstream out;
  auto writer = MakeWriter(OutputFormat::Html, out, options);
  writer->BeginFile("no-modem.log");
  writer->Write({record, signalClass, 1, "no-modem.log", IsoText(*record.time), "", "", ""});
  writer->Finish(Summary(options));
  const PageBlocks page = ReadPage(out.str());
  ASSERT_EQ(page.blocks.size(), 1u);
  // The record does hold a value, 0, so the 0x80 bit is set along with the class. This differs
  // from a record without a signal, whose class stands alone.
  EXPECT_EQ(Column<std::uint8_t>(page.blocks[0], "class"),
            std::vector<std::uint8_t>{0x80 | static_cast<int>(SignalClass::NoService)});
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
    // The time text is empty because these lines have no date; the other helpers call
    // IsoText(*r.time), which needs one. The second line lacks the position as well.
    writer->Write({r, options.thresholds.Classify(r.signalDbm), 1, "f", "", "", "", ""});
  }
  writer->Finish(Summary(options));
  return out.str();
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  // Moves on by one character after a match, so overlapping matches would count. The tags searched
  // for here cannot overlap.
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(WritersTest, RecordsWithoutTimeOrPositionLeaveOutWhatTheyLack) {
  const auto rows = ParseCsv(WriteWithoutTimeOrPosition(OutputFormat::Csv));
  ASSERT_EQ(rows.size(), 3u);
  // The first four columns are time, latitude, longitude and signal. 4404.14083N is 44 + 4.14083 /
  // 60 = 44.0690138, and W makes the longitude negative. CSV keeps both records, each with its
  // signal.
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
    EXPECT_TRUE(XmlDoc(*xml).Ok());
  }
  // The page has the placed record alone, its time 0: unknown to the popup.
  const PageBlocks page = ReadPage(WriteWithoutTimeOrPosition(OutputFormat::Html));
  ASSERT_EQ(page.blocks.size(), 1u);
  EXPECT_EQ(page.blocks[0]["n"], 1);
  EXPECT_EQ(Column<std::uint32_t>(page.blocks[0], "time"), std::vector<std::uint32_t>{0});
  EXPECT_EQ(Count(WriteWithoutTimeOrPosition(OutputFormat::Svg), "<circle class=\"dot\""), 0u);
}

// A 5G non-standalone report as the join hands it over: the LTE anchor's
// cell in full (an ECI above 16 bits), MNC with its leading zero, levels
// of both legs, levels the modem did not give left out.
radiolog::RadioLine NsaLine() {
  radiolog::RadioLine line;
  // 2024-05-17 08:00:00 UTC in milliseconds, the time of the first record in WriteJoined.
  line.timeMs = 1715932800000;
  line.technology = radiolog::Technology::LteNr5g;
  line.mcc = "262";
  line.mnc = "03";
  line.areaCode = 40961;
  line.cellId = 6950412;
  line.pci = 301;
  line.channel = 6300;
  line.band = 20;
  line[radiolog::Level::LteRsrp] = -95;
  line[radiolog::Level::LteRsrq] = -10.5;
  line[radiolog::Level::LteSnr] = 12;
  line[radiolog::Level::Nr5gRsrp] = -88;
  line[radiolog::Level::Nr5gSnr] = 8.5;
  // These three fields are filled although no joined column shows them; JoinedColumnsTest checks
  // that quality, state and published stay out.
  line.quality = 60;
  line.state = "connected";
  line.published = -95;
  return line;
}

// Two records: the first with the line above joined (and in doubt), the
// second with no radio line at all.
std::string WriteJoined(OutputFormat format, bool radioColumns, const radiolog::RadioLine& line,
                        std::ostream* csvTypes = nullptr, char separator = ',') {
  std::string why;
  const LogRecord first =
      LogReader::ParseRecord("{17.05.24;08:00:00;4800.000N;01100.000E;-95;26203;40961;1001}", why)
          .value();
  const LogRecord second =
      LogReader::ParseRecord("{17.05.24;08:00:05;4800.100N;01100.000E;-97}", why).value();
  SummaryOptions options;
  options.thresholds = DefaultThresholds(NetworkType::Gprs);
  // The radio columns are switched in two places: here for the writers that MakeWriter creates,
  // and in CsvSides for the CSV writer, which is made directly because it also needs the types
  // stream and the separator. The types stream may be null.
  options.radioLogs = radioColumns;
  std::ostringstream out;
  std::unique_ptr<MapWriter> writer;
  if (format == OutputFormat::Csv) {
    CsvSides sides;
    sides.types = csvTypes;
    sides.separator = separator;
    sides.radioColumns = radioColumns;
    writer = MakeCsvWriter(out, sides);
  } else {
    writer = MakeWriter(format, out, options);
  }
  writer->BeginFile("drive.log");
  MapPoint joined{first,   SignalClass::Fair, 1,     "drive.log", IsoText(*first.time),
                  "26203", "40961",           "1001"};
  // The line is joined even when radioColumns is false, so a test without radio columns shows that
  // the option leaves them out and not a lack of data. The point holds a pointer to the caller's
  // line, which has to outlive the calls to the writer.
  joined.radio = {&line, line.technology, -95, kStalled | kStale};
  writer->Write(joined);
  writer->Write({second, SignalClass::Fair, 1, "drive.log", IsoText(*second.time), "", "", ""});
  writer->Finish(Summary(options));
  return out.str();
}

TEST(JoinedColumnsTest, TheRadioLogsIdentitiesAndLevelsBetweenTechnologyAndDoubt) {
  std::vector<std::string_view> names;
  for (const auto& column : JoinedColumns()) names.push_back(column.name);
  // Asserted before names[22] is read, which a shorter list would not have. With technology at 0
  // and doubt at 23, the levels from gsm_rssi to nr5g_error_rate take the places 8 to 22.
  ASSERT_EQ(names.size(), 24u);
  EXPECT_EQ(names.front(), "technology");
  EXPECT_EQ(names[1], "mcc");
  EXPECT_EQ(names[5], "pci");
  EXPECT_EQ(names[8], "gsm_rssi");
  EXPECT_EQ(names[22], "nr5g_error_rate");
  EXPECT_EQ(names.back(), "doubt");
  // The radio log's time, quality, state and published value are not the
  // record's.
  for (std::string_view left : {"time", "quality", "state", "published"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), left), 0) << left;
  }
}

TEST(CsvWriterTest, JoinedRadioColumnsFollowTheRecordsOwnAndAreEmptyWithoutALine) {
  const radiolog::RadioLine line = NsaLine();
  std::ostringstream types;
  const auto rows = ParseCsv(WriteJoined(OutputFormat::Csv, true, line, &types));
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string> own{"time",         "latitude", "longitude", "signal_dbm",
                                     "signal_class", "plmn",     "lac",       "cid",
                                     "run",          "file",     "line",      "wkt"};
  ASSERT_EQ(rows[0].size(), own.size() + JoinedColumns().size());
  EXPECT_TRUE(std::equal(own.begin(), own.end(), rows[0].begin()));
  // Looks a cell up by its column name. For a name that is not in the header, std::find gives the
  // end, the index equals the row's length and at() throws, so a misspelt name fails the test.
  const auto at = [&](std::size_t row, std::string_view name) {
    const auto column = std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin();
    return rows[row].at(static_cast<std::size_t>(column));
  };
  // Levels are numbers, the minus sign no formula; texts keep their zeros.
  const std::vector<std::pair<std::string_view, std::string>> first{{"technology", "lte+nr5g"},
                                                                    {"mcc", "262"},
                                                                    {"mnc", "03"},
                                                                    {"area_code", "40961"},
                                                                    {"cell_id", "6950412"},
                                                                    {"pci", "301"},
                                                                    {"channel", "6300"},
                                                                    {"band", "20"},
                                                                    {"lte_rsrp", "-95"},
                                                                    {"lte_rsrq", "-10.5"},
                                                                    {"nr5g_snr", "8.5"},
                                                                    {"nr5g_rsrq", ""},
                                                                    {"gsm_rssi", ""},
                                                                    {"doubt", "stalled;stale"}};
  for (const auto& [name, value] : first) EXPECT_EQ(at(1, name), value) << name;
  // The second record has no radio line; its row still has a cell for each radio column, all of
  // them empty, so the rows stay equally long.
  for (std::size_t i = own.size(); i < rows[2].size(); ++i) {
    EXPECT_EQ(rows[2][i], "") << rows[0][i];
  }
  // The .csvt types them as the radio log's own .csvt does.
  std::string expected =
      "DateTime,Real,Real,Integer,String,String,String,String,Integer,String,Integer,WKT";
  for (const auto& column : JoinedColumns()) expected += "," + std::string(column.csvtType);
  EXPECT_EQ(types.str(), expected + "\r\n");
  // The expected text was built from JoinedColumns itself and would follow a wrong type there.
  // This spells out the types from technology to pci, with Integer64 for cell_id.
  EXPECT_NE(expected.find(",String,String,String,Integer,Integer64,Integer,"), std::string::npos);
  // With ";" between columns the doubt's own ";" is quoted.
  EXPECT_NE(WriteJoined(OutputFormat::Csv, true, line, nullptr, ';').find(";\"stalled;stale\"\r\n"),
            std::string::npos);
  // Without radio logs the table is what it was.
  EXPECT_EQ(ParseCsv(WriteJoined(OutputFormat::Csv, false, line))[0], own);
}

TEST(GeoJsonWriterTest, JoinedRadioPropertiesAreTypedAndNullWhereMissing) {
  const radiolog::RadioLine line = NsaLine();
  const auto json = nlohmann::json::parse(WriteJoined(OutputFormat::GeoJson, true, line));
  const auto& p = json["features"][0]["properties"];
  EXPECT_EQ(p["technology"], "lte+nr5g");
  EXPECT_EQ(p["mnc"], "03");
  EXPECT_EQ(p["cell_id"], 6950412);
  // nlohmann::json treats 6950412 and 6950412.0 as equal, so the comparison above would pass for a
  // float too. This one makes sure that the id is written as an integer.
  EXPECT_TRUE(p["cell_id"].is_number_integer());
  EXPECT_EQ(p["lte_rsrq"], -10.5);
  EXPECT_EQ(p["lte_rsrp"], -95);
  EXPECT_TRUE(p["gsm_rssi"].is_null());
  EXPECT_EQ(p["doubt"], "stalled;stale");
  const auto& q = json["features"][1]["properties"];
  for (const auto& column : JoinedColumns()) {
    // The property must exist and be null. contains() comes first because [] on a const object
    // requires that the key exists.
    EXPECT_TRUE(q.contains(column.name) && q[std::string(column.name)].is_null()) << column.name;
  }
  // Without radio logs no feature has them.
  const auto plain = nlohmann::json::parse(WriteJoined(OutputFormat::GeoJson, false, line));
  EXPECT_FALSE(plain["features"][0]["properties"].contains("technology"));
}

TEST(KmlWriterTest, JoinedRadioValuesAreExtendedDataByTheirColumnNames) {
  const radiolog::RadioLine line = NsaLine();
  const std::string text = WriteJoined(OutputFormat::Kml, true, line);
  XmlDoc doc(text);
  ASSERT_TRUE(doc.Ok());
  auto* folder = Child(Child(Child(doc.Node(), "kml"), "Document"), "Folder");
  std::vector<std::vector<std::string>> data;
  for (auto* placemark = First(folder, "Placemark"); placemark != nullptr;
       placemark = Next(placemark, "Placemark")) {
    // One list per Placemark, started before its Data elements are read, so a Placemark without
    // any would still count.
    data.emplace_back();
    for (auto* d = First(Child(placemark, "ExtendedData"), "Data"); d != nullptr;
         d = Next(d, "Data")) {
      data.back().push_back(Attribute(d, "name") + "=" + Text(Child(d, "value")));
    }
  }
  ASSERT_EQ(data.size(), 2u);
  for (std::string_view value : {"technology=lte+nr5g", "mnc=03", "cell_id=6950412",
                                 "lte_rsrq=-10.5", "doubt=stalled;stale"}) {
    EXPECT_EQ(std::count(data[0].begin(), data[0].end(), value), 1) << value;
  }
  // What the modem did not give is left out, as is all of it without a line.
  for (const auto& d : data[0]) EXPECT_FALSE(d.starts_with("gsm_rssi")) << d;
  for (const auto& d : data[1]) EXPECT_FALSE(d.starts_with("technology")) << d;
}

TEST(HtmlWriterTest, JoinedRadioValuesAreWrittenWhereTheyChange) {
  const radiolog::RadioLine lte = NsaLine();
  radiolog::RadioLine umts;
  umts.technology = radiolog::Technology::Umts;
  umts.mcc = "262";
  umts.mnc = "03";
  umts[radiolog::Level::UmtsRscp] = -101;
  std::string why;
  const LogRecord record =
      LogReader::ParseRecord("{17.05.24;08:00:00;4800.000N;01100.000E;-95}", why).value();
  SummaryOptions options;
  options.thresholds = DefaultThresholds(NetworkType::Gprs);
  std::ostringstream out;
  auto writer = MakeWriter(OutputFormat::Html, out, options);
  writer->BeginFile("drive.log");
  // None, UMTS twice, LTE, none again.
  const std::vector<const radiolog::RadioLine*> lines{nullptr, &umts, &umts, &lte, nullptr};
  for (const radiolog::RadioLine* line : lines) {
    MapPoint point{record, SignalClass::Fair, 1, "drive.log", "", "", "", ""};
    // Without a line the point keeps its default radio member, as for a record to which nothing
    // was joined.
    if (line) point.radio = {line, line->technology, std::nullopt, kNoDoubt};
    writer->Write(point);
  }
  writer->Finish(Summary(options));
  const PageBlocks page = ReadPage(out.str());
  ASSERT_EQ(page.blocks.size(), 1u);
  // An entry starts with the index of the record from which its values hold. Record 0 has no line
  // and gets none, record 2 repeats the line of record 1 and gets none, and record 4 ends the LTE
  // values with an index alone. The values are texts here, unlike in GeoJSON.
  EXPECT_EQ(page.blocks[0]["radio"], nlohmann::json::parse(R"([
      [1, {"technology": "umts", "mcc": "262", "mnc": "03", "umts_rscp": "-101"}],
      [3, {"technology": "lte+nr5g", "mcc": "262", "mnc": "03", "area_code": "40961",
           "cell_id": "6950412", "pci": "301", "channel": "6300", "band": "20",
           "lte_rsrq": "-10.5", "lte_rsrp": "-95", "lte_snr": "12", "nr5g_rsrp": "-88",
           "nr5g_snr": "8.5"}],
      [4]])"));
  // A page without radio logs carries no radio list.
  std::ostringstream plain;
  // The options are the same as for the page above. What differs is that no point brings a radio
  // line, and that alone must leave the list out.
  auto plainWriter = MakeWriter(OutputFormat::Html, plain, options);
  plainWriter->Write({record, SignalClass::Fair, 1, "drive.log", "", "", "", ""});
  plainWriter->Finish(Summary(options));
  EXPECT_FALSE(ReadPage(plain.str()).blocks.at(0).contains("radio"));
}

TEST(OutputFormatTest, TheExtensionNamesTheFormat) {
  EXPECT_EQ(FormatOfFileName("a.csv"), OutputFormat::Csv);
  // The dot in the directory name must not be taken for the start of the extension, and upper and
  // lower case make no difference.
  EXPECT_EQ(FormatOfFileName("dir.v2/A.GeoJSON"), OutputFormat::GeoJson);
  EXPECT_EQ(FormatOfFileName("a.gpx"), OutputFormat::Gpx);
  EXPECT_EQ(FormatOfFileName("a.KML"), OutputFormat::Kml);
  EXPECT_EQ(FormatOfFileName("a.svg"), OutputFormat::Svg);
  EXPECT_EQ(FormatOfFileName("a.html"), OutputFormat::Html);
  // An unknown extension gives nullopt, and so does a name without a dot, even if the name itself
  // reads like an extension.
  EXPECT_EQ(FormatOfFileName("a.json"), std::nullopt);
  EXPECT_EQ(FormatOfFileName("csv"), std::nullopt);
}

}  // namespace
}  // namespace ostrel::test
