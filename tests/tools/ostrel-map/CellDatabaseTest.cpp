/*
 * Checks how log records become rows of OpenCellID's CSV and items of a geosubmit request, and
 * which records are left out and why. Text lines are parsed by the real LogReader, wrapped as map
 * points, passed through a writer from MakeWriter and closed with Finish; the tests then compare
 * the stream's text and the writer's Note. One test builds its points by hand instead, to attach
 * the radio line that a join would supply. Another checks which file names select these two
 * formats.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "LogReader.h"
#include "MapWriter.h"

namespace ostrel::test {
namespace {

using namespace ostrel::map;

// What one writer left behind: text is the finished output, note the writer's own account of the
// records it dropped, empty when it dropped none.
struct Written {
  std::string text, note;
};

// Runs the lines through one writer of the given format, each with the network its header would
// have named. A line must parse as a record: value() throws on one that does not, which fails the
// test instead of skipping the line.
Written WriteRecords(OutputFormat format,
                     const std::vector<std::pair<std::string, NetworkType>>& lines) {
  std::ostringstream out;
  SummaryOptions options;
  // The GPRS limits serve UMTS lines too. That does no harm here, since the class they yield
  // appears in neither format's expected output.
  options.thresholds = DefaultThresholds(NetworkType::Gprs);
  auto writer = MakeWriter(format, out, options);
  int run = 0;
  for (const auto& [line, network] : lines) {
    std::string why;
    const LogRecord r = LogReader::ParseRecord(line, why).value();
    // Each line counts as a run of its own. A record without a date has no time to format, so it
    // gets an empty text; dereferencing r.time unchecked would be undefined for the "{..;" lines.
    writer->Write({r, options.thresholds.Classify(r.signalDbm), ++run, "a.log",
                   r.time ? IsoText(*r.time) : "", r.plmn, r.lac, r.cid, network});
  }
  // Finish has to come before the text and the note are taken: the geosubmit text is parsed as one
  // whole JSON document, so its closing part must be written by then.
  writer->Finish(Summary(options));
  return {out.str(), writer->Note()};
}

// Each record alone: the row it gives in OpenCellID's CSV, or none.
TEST(OpenCellIdWriterTest, EveryFieldRule) {
  // One record, the network its log header would have given, and the CSV row expected for it.
  struct Case {
    std::string_view what, line;
    NetworkType network;
    std::string_view row;  // empty: left out
  };
  // Positions are degrees and minutes: 3350.000S is 33 + 50/60, so -33.8333333, and 07030.000W is
  // -70.5. Times become milliseconds since 1970 in UTC. The MCC loses its leading zeros (001 gives
  // 1) while the MNC keeps them (01), because 01 and 001 are different networks. In the
  // five-character cells the first letter counts from A = 0, the others run 0-9, A-Z, a-z: A0Q0u
  // is 26 * 3844 + 56 = 100000. SAKK7 is 268435455, the largest 28-bit cell, and SAKK8 is one too
  // many.
  const Case cases[] = {
      {"GSM, two-digit MNC keeps its zero",
       "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;100;1001}", NetworkType::Gprs,
       "262,01,100,1001,11.0000000,48.0000000,-80,1715932800000,,,,GSM"},
      {"UMTS, three-digit MNC, south and west, largest LAC and cell as mwconn-mm writes them",
       "{01.01.00;00:00:01;3350.000S;07030.000W;-95;310004;65533;SAKK7}", NetworkType::Umts,
       "310,004,65533,268435455,-70.5000000,-33.8333333,-95,946684801000,,,,UMTS"},
      {"UMTS, a cell above 99999 in base 62",
       "{17.05.24;08:00:00;4800.000N;01100.000E;-90;26201;4711;A0Q0u}", NetworkType::Umts,
       "262,01,4711,100000,11.0000000,48.0000000,-90,1715932800000,,,,UMTS"},
      {"MCC 001 (a test network) with MNC 01",
       "{17.05.24;08:00:00;4800.000N;01100.000E;-80;00101;1;65535}", NetworkType::Gprs,
       "1,01,1,65535,11.0000000,48.0000000,-80,1715932800000,,,,GSM"},
      {"LAC 65534 is reserved", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;65534;1}",
       NetworkType::Umts, ""},
      {"a GSM cell above 16 bits", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;1;65536}",
       NetworkType::Gprs, ""},
      {"a UMTS cell above 28 bits", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;1;SAKK8}",
       NetworkType::Umts, ""},
      {"a cell cut short", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;1;~dv71}",
       NetworkType::Umts, ""},
      {"MCC 000", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;00001;100;1001}", NetworkType::Gprs,
       ""},
      {"no cell data", "{17.05.24;08:00:00;4800.000N;01100.000E;-80}", NetworkType::Gprs, ""},
      {"no radio type", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;100;1001}",
       NetworkType::Unknown, ""},
      {"no service", "{17.05.24;08:00:00;4800.000N;01100.000E;0;26201;100;1001}", NetworkType::Gprs,
       ""},
      {"LAC 0", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;0;1001}", NetworkType::Gprs, ""},
      {"cell 0", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;100;0}", NetworkType::Gprs, ""},
      {"PLMN too short", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;2620;100;1001}",
       NetworkType::Gprs, ""},
      {"LAC not a number", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;1A;1001}",
       NetworkType::Gprs, ""},
      {"empty cell", "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;100;}", NetworkType::Gprs,
       ""},
      {"no date", "{..;08:00:00;4800.000N;01100.000E;-80;26201;100;1001}", NetworkType::Gprs, ""},
      {"no position", "{17.05.24;08:00:00;;;-80;26201;100;1001}", NetworkType::Gprs, ""},
  };
  // Expected even when the single record is left out, so an output without rows is still a CSV
  // with its column names.
  const std::string header =
      "mcc,mnc,lac,cellid,lon,lat,signal,measured_at,rating,speed,direction,act\r\n";
  for (const Case& c : cases) {
    const Written w = WriteRecords(OutputFormat::OpenCellId, {{std::string(c.line), c.network}});
    // The whole text is compared, so an extra row, a missing CR LF or a change in the number of
    // decimals fails as well.
    EXPECT_EQ(w.text, header + (c.row.empty() ? "" : std::string(c.row) + "\r\n")) << c.what;
    // A written record must leave the note empty and a dropped one must not: nothing may vanish
    // without being accounted for.
    EXPECT_EQ(w.note.empty(), !c.row.empty()) << c.what;
  }
}

// Thirteen records, of which the first and the fifth are usable. Each of the other eleven is
// counted under a single reason, so the counts in the note add up to 11 even where a record has
// two faults.
TEST(CellDatabaseWritersTest, WhatIsLeftOutIsCountedByWhy) {
  // The seventh line has neither date nor position and is counted as without a position, which
  // makes that count 2 and leaves 1 for the missing date. The last line's A0Q0u is 100000, a
  // number a UMTS cell may have but above GSM's 65535, so it joins cell 0 in the count of cells
  // out of range.
  const std::vector<std::pair<std::string, NetworkType>> lines = {
      {"{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;100;1001}", NetworkType::Gprs},
      {"{17.05.24;08:00:01;4800.000N;01100.000E;-80}", NetworkType::Gprs},
      {"{17.05.24;08:00:02;4800.000N;01100.000E;0;26201;100;1001}", NetworkType::Gprs},
      {"{17.05.24;08:00:03;4800.000N;01100.000E;-80;26201;0;1001}", NetworkType::Gprs},
      {"{17.05.24;08:00:04;4800.000N;01100.000E;-81;26201;100;SAKK7}", NetworkType::Umts},
      {"{17.05.24;08:00:05;;;-80;26201;100;1001}", NetworkType::Gprs},
      {"{..;00:03:46;;;-80;26201;100;1001}", NetworkType::Gprs},
      {"{..;08:00:07;4800.000N;01100.000E;-80;26201;100;1001}", NetworkType::Gprs},
      {"{17.05.24;08:00:08;4800.000N;01100.000E;-80;2620A;100;1001}", NetworkType::Gprs},
      {"{17.05.24;08:00:09;4800.000N;01100.000E;-80;26201;100;10.01}", NetworkType::Gprs},
      {"{17.05.24;08:00:10;4800.000N;01100.000E;-80;26201;100;~0000}", NetworkType::Umts},
      {"{17.05.24;08:00:11;4800.000N;01100.000E;-80;26201;100;0}", NetworkType::Gprs},
      {"{17.05.24;08:00:12;4800.000N;01100.000E;-80;26201;100;A0Q0u}", NetworkType::Gprs},
  };
  // Both formats must give the same note, word for word: the rules for leaving a record out do not
  // depend on the format for these lines.
  for (OutputFormat format : {OutputFormat::OpenCellId, OutputFormat::GeoSubmit}) {
    EXPECT_EQ(WriteRecords(format, lines).note,
              "11 of 13 records left out: 1 without cell data, 1 with a PLMN that is no MCC and "
              "MNC, 1 with a LAC or cell that is not a number, 1 with a cell identity written cut "
              "short (~), 1 with a LAC outside 1 to 65533, 2 with a cell outside its radio's range "
              "(GSM 1 to 65535, UMTS and LTE 1 to 268435455, 5G 1 to 68719476735), 1 without "
              "service (0 dBm), 2 without a "
              "position, 1 without a date");
  }
  const auto json = nlohmann::json::parse(WriteRecords(OutputFormat::GeoSubmit, lines).text);
  // ASSERT, because the lines below index into the two items.
  ASSERT_EQ(json["items"].size(), 2u);
  // The network code is a number here, so MNC 01 becomes 1, unlike in the CSV. Comparing parsed
  // JSON leaves key order and spacing free.
  EXPECT_EQ(json["items"][0], nlohmann::json::parse(R"({"timestamp": 1715932800000,
              "position": {"latitude": 48.0, "longitude": 11.0},
              "cellTowers": [{"radioType": "gsm", "mobileCountryCode": 262,
                "mobileNetworkCode": 1, "locationAreaCode": 100, "cellId": 1001,
                "signalStrength": -80}]})"));
  // The second item is the fifth line: the nine records between the two usable ones leave no gap
  // or placeholder in the list. UMTS goes by the name wcdma in this format.
  EXPECT_EQ(json["items"][1]["cellTowers"][0]["radioType"], "wcdma");
  EXPECT_EQ(json["items"][1]["cellTowers"][0]["cellId"], 0xFFFFFFF);  // "SAKK7", base 62
  // Nothing usable still gives a valid, empty request.
  EXPECT_EQ(nlohmann::json::parse(WriteRecords(OutputFormat::GeoSubmit, {lines[1]}).text),
            nlohmann::json::parse(R"({"items": []})"));
}

// The longer extension must be tried before the plain one, or cells.ocid.csv would be taken for an
// ordinary CSV. Letter case does not matter. A bare .json names no format, since geosubmit is
// chosen by .geosubmit.json alone.
TEST(OutputFormatTest, DoubleExtensionsNameTheCellDatabaseFormats) {
  struct Case {
    std::string_view name;
    std::optional<OutputFormat> format;
  };
  const Case cases[] = {
      {"cells.ocid.csv", OutputFormat::OpenCellId},
      {"CELLS.OCID.CSV", OutputFormat::OpenCellId},
      {"cells.geosubmit.json", OutputFormat::GeoSubmit},
      {"cells.csv", OutputFormat::Csv},
      {"drive.gpkg", OutputFormat::GeoPackage},
      {".ocid.csv", OutputFormat::Csv},  // no name before the double extension
      {"cells.json", std::nullopt},
      {"maps.d/drive", std::nullopt},  // a folder's dot is no extension
  };
  for (const Case& c : cases) EXPECT_EQ(FormatOfFileName(c.name), c.format) << c.name;
}

// A record joined to a radio line: the cell, act and signal come from the
// line (the cell in full, the technology's own level), and a record the
// header alone could not place on a radio is written.
TEST(CellDatabaseWritersTest, JoinedRadioLinesGiveTheRadioTheFullCellAndItsLevel) {
  using radiolog::Level;
  using radiolog::Technology;
  // What the join found for the record, and the output expected in each format. The two outputs
  // are separate because a record can fit one format and not the other.
  struct Case {
    std::string_view what;
    // Set on the point as well as on the line, so a technology can be given where no line was
    // joined.
    std::optional<Technology> technology;
    std::uint64_t cellId;
    // False leaves the point's line pointer null; cellId then plays no part.
    bool withLine;
    // Doubts about the joined line. With kStalled the record is left out of both formats, although
    // its cell and level would do.
    unsigned doubts;
    std::string_view ocidRow;    // empty: left out
    std::string_view geoSubmit;  // the tower, "" when left out
  };
  // The expected signal shows which level was read: -71 for GSM, -102 for UMTS, -95.6 rounded to
  // -96 for LTE and for non-standalone 5G, -84 for standalone 5G. The code 301 appears in the
  // towers of UMTS and LTE but not of GSM. The cell 30064771071 is 7 * 2^32 - 1, so it would be
  // cut if held in 32 bits.
  const Case cases[] = {
      {"GSM: RSSI", Technology::Gsm, 4660, true, kNoDoubt,
       "262,03,40961,4660,11.0000000,48.0000000,-71,1715932800000,,,,GSM",
       R"({"radioType":"gsm","mobileCountryCode":262,"mobileNetworkCode":3,
           "locationAreaCode":40961,"cellId":4660,"signalStrength":-71})"},
      {"UMTS: RSCP, the PSC where the format keeps it", Technology::Umts, 4660, true, kNoDoubt,
       "262,03,40961,4660,11.0000000,48.0000000,-102,1715932800000,,,,UMTS",
       R"({"radioType":"wcdma","mobileCountryCode":262,"mobileNetworkCode":3,
           "locationAreaCode":40961,"cellId":4660,"primaryScramblingCode":301,
           "signalStrength":-102})"},
      {"LTE: the ECI in full, RSRP rounded", Technology::Lte, 6950412, true, kNoDoubt,
       "262,03,40961,6950412,11.0000000,48.0000000,-96,1715932800000,,,,LTE",
       R"({"radioType":"lte","mobileCountryCode":262,"mobileNetworkCode":3,
           "locationAreaCode":40961,"cellId":6950412,"primaryScramblingCode":301,
           "signalStrength":-96})"},
      {"5G non-standalone: its LTE anchor", Technology::LteNr5g, 6950412, true, kNoDoubt,
       "262,03,40961,6950412,11.0000000,48.0000000,-96,1715932800000,,,,LTE",
       R"({"radioType":"lte","mobileCountryCode":262,"mobileNetworkCode":3,
           "locationAreaCode":40961,"cellId":6950412,"primaryScramblingCode":301,
           "signalStrength":-96})"},
      {"5G standalone: the NCI beyond 32 bits; geosubmit has no radio type for it",
       Technology::Nr5g, 30064771071, true, kNoDoubt,
       "262,03,40961,30064771071,11.0000000,48.0000000,-84,1715932800000,,,,NR", ""},
      {"a stalled modem's report", Technology::Lte, 6950412, true, kStalled, "", ""},
      {"--technology without a line: the record's cell", Technology::Lte, 0, false, kNoDoubt,
       "262,01,100,1001,11.0000000,48.0000000,-80,1715932800000,,,,LTE",
       R"({"radioType":"lte","mobileCountryCode":262,"mobileNetworkCode":1,
           "locationAreaCode":100,"cellId":1001,"signalStrength":-80})"},
  };
  // One line serves all the cases and carries a level for each technology at once, each with a
  // different value. A writer that picked the wrong level would therefore give a wrong number, not
  // a missing one.
  radiolog::RadioLine line;
  line.mcc = "262";
  line.mnc = "03";
  line.areaCode = 40961;
  line.pci = 301;
  line[Level::GsmRssi] = -71;
  line[Level::UmtsRscp] = -102;
  line[Level::LteRsrp] = -95.6;
  line[Level::Nr5gRsrp] = -84;
  std::string why;
  // The header says nothing of the radio: without the join the record is
  // left out.
  const LogRecord record =
      LogReader::ParseRecord("{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;100;1001}", why)
          .value();
  const std::string header =
      "mcc,mnc,lac,cellid,lon,lat,signal,measured_at,rating,speed,direction,act\r\n";
  for (const Case& c : cases) {
    // These two fields are set anew for each case; the rest of the line stays as it was filled
    // above.
    line.technology = c.technology;
    line.cellId = c.cellId;
    SummaryOptions options;
    options.thresholds = DefaultThresholds(NetworkType::Gprs);
    for (OutputFormat format : {OutputFormat::OpenCellId, OutputFormat::GeoSubmit}) {
      std::ostringstream out;
      auto writer = MakeWriter(format, out, options);
      // The record's own cell is 26201/100/1001 at -80 dBm and the line's is 262-03, area 40961,
      // so no expected output can be right by accident if the wrong source was used.
      MapPoint point{record,
                     SignalClass::Good,
                     1,
                     "a.log",
                     IsoText(*record.time),
                     record.plmn,
                     record.lac,
                     record.cid,
                     NetworkType::Unknown};
      // The point refers to the line by pointer, so the line has to stay alive and unchanged until
      // the writer is done with the point.
      point.radio = {c.withLine ? &line : nullptr, c.technology, std::nullopt, c.doubts};
      writer->Write(point);
      writer->Finish(Summary(options));
      if (format == OutputFormat::OpenCellId) {
        EXPECT_EQ(out.str(), header + (c.ocidRow.empty() ? "" : std::string(c.ocidRow) + "\r\n"))
            << c.what;
      } else {
        const auto items = nlohmann::json::parse(out.str())["items"];
        // Standalone 5G comes here although its CSV row is written. Leaving the record out must
        // still be explained in the note.
        if (c.geoSubmit.empty()) {
          EXPECT_TRUE(items.empty()) << c.what;
          EXPECT_NE(writer->Note(), "") << c.what;
        } else {
          // Ends the test rather than index into an empty list.
          ASSERT_EQ(items.size(), 1u) << c.what;
          EXPECT_EQ(items[0]["cellTowers"][0], nlohmann::json::parse(c.geoSubmit)) << c.what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ostrel::test
