#include "RadioLogMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace mwconnmm {
namespace {

namespace rl = ostrel::radiolog;
using L = rl::Level;

TEST(RadioLogMappingTest, TechnologyFromAccessBits) {
  const struct {
    std::uint32_t bits;
    std::optional<rl::Technology> technology;
  } cases[] = {
      {0, std::nullopt},
      {1u << 10, std::nullopt},  // CDMA 1xRTT
      {access::kGprs, rl::Technology::Gsm},
      {access::kEdge, rl::Technology::Gsm},
      {access::kHspaPlus, rl::Technology::Umts},
      {access::kEdge | access::kUmts, rl::Technology::Umts},
      {access::kLte, rl::Technology::Lte},
      {access::kLteCatM, rl::Technology::Lte},
      {access::k5gNr, rl::Technology::Nr5g},
      {access::kLte | access::k5gNr, rl::Technology::LteNr5g},
  };
  for (const auto& c : cases) EXPECT_EQ(TechnologyFor(c.bits), c.technology) << "bits " << c.bits;
}

// Every level of every technology goes to its own column; sentinels and
// values the technology cannot measure leave the column empty.
TEST(RadioLogMappingTest, EveryLevelWithItsSentinels) {
  const struct {
    SignalLevels ModemReading::*technology;
    std::optional<double> SignalLevels::*metric;
    L level;
    double measured;
  } levels[] = {
      {&ModemReading::gsm, &SignalLevels::rssi, L::GsmRssi, -71},
      {&ModemReading::gsm, &SignalLevels::errorRate, L::GsmErrorRate, 0.5},
      {&ModemReading::umts, &SignalLevels::rssi, L::UmtsRssi, -65.4},
      {&ModemReading::umts, &SignalLevels::rscp, L::UmtsRscp, -88.5},
      {&ModemReading::umts, &SignalLevels::ecio, L::UmtsEcio, -6.5},
      {&ModemReading::umts, &SignalLevels::errorRate, L::UmtsErrorRate, 2},
      {&ModemReading::lte, &SignalLevels::rssi, L::LteRssi, -60},
      {&ModemReading::lte, &SignalLevels::rsrq, L::LteRsrq, -11},
      {&ModemReading::lte, &SignalLevels::rsrp, L::LteRsrp, -101.6},
      {&ModemReading::lte, &SignalLevels::snr, L::LteSnr, 12.4},
      {&ModemReading::lte, &SignalLevels::errorRate, L::LteErrorRate, 1},
      {&ModemReading::nr, &SignalLevels::rsrq, L::Nr5gRsrq, -12},
      {&ModemReading::nr, &SignalLevels::rsrp, L::Nr5gRsrp, -95.2},
      {&ModemReading::nr, &SignalLevels::snr, L::Nr5gSnr, 20.5},
      {&ModemReading::nr, &SignalLevels::errorRate, L::Nr5gErrorRate, 0},
  };
  const double sentinels[] = {
      -32768, -2147483648.0, 32767, std::nan(""), std::numeric_limits<double>::infinity(), 0.0};
  for (const auto& l : levels) {
    const std::string name(rl::LevelColumn(l.level).name);
    ModemReading reading;
    (reading.*l.technology).*l.metric = l.measured;
    const rl::RadioLine line = RadioLineFor(reading, 0, std::nullopt);
    for (std::size_t i = 0; i < rl::kLevelCount; ++i) {
      const auto expected = static_cast<L>(i) == l.level ? std::optional(l.measured) : std::nullopt;
      EXPECT_EQ(line.levels[i], expected) << name << " in column " << i;
    }
    for (const double sentinel : sentinels) {
      // 0 is measured for ratios and error rates, never for a power.
      const bool holds = rl::MeasurableRange(l.level).Holds(sentinel);
      (reading.*l.technology).*l.metric = sentinel;
      EXPECT_EQ(RadioLineFor(reading, 0, std::nullopt)[l.level].has_value(), holds)
          << name << " " << sentinel;
    }
  }
}

TEST(RadioLogMappingTest, IdentitiesStateAndServingCell) {
  ModemReading reading;
  reading.accessTechnologies = access::kLte | access::k5gNr;
  reading.operatorCode = "26201";
  reading.location3gpp = "262,03,84CD,1A2B3C4,BEEF";
  reading.signalQuality = 61;
  reading.state = MM_MODEM_STATE_CONNECTED;
  ModemCell nr, lte, neighbour;
  nr.numbers = {{"cell-type", MM_CELL_TYPE_5GNR}, {"serving", 1}, {"nrarfcn", 632628}};
  nr.texts = {{"physical-ci", "1F5"}};
  lte.numbers = {{"cell-type", MM_CELL_TYPE_LTE}, {"serving", 1}, {"earfcn", 1300}};
  lte.texts = {{"physical-ci", "A"}};
  neighbour.numbers = {{"cell-type", MM_CELL_TYPE_LTE}, {"serving", 0}, {"earfcn", 6300}};
  reading.cells = {nr, neighbour, lte};

  const rl::RadioLine line = RadioLineFor(reading, 1797585302123, -95);
  EXPECT_EQ(rl::FormatRadioLine(line),
            "2026-12-18T09:15:02.123Z,lte+nr5g,262,03,48879,27440068,10,1300,"
            ",,,,,,,,,,,,,,,,61,connected,-95");

  // 5G standalone takes its own serving cell; the operator code stands in
  // for a location without MCC; TAC 0 is not known, so the LAC is taken.
  reading.accessTechnologies = access::k5gNr;
  reading.location3gpp = ",,84CD,1A2B3C4,0";
  reading.state = 12345;
  const rl::RadioLine standalone = RadioLineFor(reading, 0, std::nullopt);
  EXPECT_EQ(standalone.mcc, "262");
  EXPECT_EQ(standalone.mnc, "01");
  EXPECT_EQ(standalone.areaCode, 0x84CDu);
  EXPECT_EQ(standalone.pci, 0x1F5u);
  EXPECT_EQ(standalone.channel, 632628u);
  EXPECT_EQ(standalone.state, "unknown");
  EXPECT_FALSE(standalone.published);

  // Nothing known: empty fields, never 0.
  EXPECT_EQ(rl::FormatRadioLine(RadioLineFor(ModemReading{}, 0, std::nullopt)),
            "1970-01-01T00:00:00.000Z,,,,,,,,,,,,,,,,,,,,,,,,,unknown,");
}

TEST(RadioLogMappingTest, CellsPerTechnology) {
  ModemCell gsm, umts, lte, nr, cdma;
  gsm.numbers = {{"cell-type", MM_CELL_TYPE_GSM}, {"arfcn", 62}, {"rx-level", 40}};
  gsm.texts = {{"operator-id", "26201"}, {"lac", "84CD"}, {"ci", "D301"}};
  umts.numbers = {{"cell-type", MM_CELL_TYPE_UMTS},
                  {"uarfcn", 10663},
                  {"psc", 301},
                  {"rscp", -88.5},
                  {"ecio", -32768}};
  umts.texts = {{"operator-id", "310410"}, {"lac", "0"}, {"ci", ""}};
  lte.numbers = {{"cell-type", MM_CELL_TYPE_LTE},
                 {"serving", 1},
                 {"earfcn", 1300},
                 {"rsrp", -101.5},
                 {"rsrq", -11}};
  lte.texts = {{"operator-id", "26203"}, {"tac", "BEEF"}, {"ci", "1A2B3C4"}, {"physical-ci", "A"}};
  nr.numbers = {{"cell-type", MM_CELL_TYPE_5GNR},
                {"nrarfcn", 632628},
                {"rsrp", -95},
                {"rsrq", -12},
                {"sinr", 20.5}};
  nr.texts = {{"ci", "FFFFFFFFF"}, {"physical-ci", "1F5"}};
  cdma.numbers = {{"cell-type", MM_CELL_TYPE_CDMA}};

  const auto lines = CellLinesFor({gsm, umts, lte, nr, cdma}, 1797585302123);
  ASSERT_EQ(lines.size(), 5u);
  const char* expected[] = {
      "2026-12-18T09:15:02.123Z,neighbour,gsm,262,01,33997,54017,,62,,-71,,,,,",
      "2026-12-18T09:15:02.123Z,neighbour,umts,310,410,,,301,10663,,,-88.5,,,,",
      "2026-12-18T09:15:02.123Z,serving,lte,262,03,48879,27440068,10,1300,,,,,-101.5,-11,",
      "2026-12-18T09:15:02.123Z,neighbour,nr5g,,,,68719476735,501,632628,,,,,-95,-12,20.5",
      "2026-12-18T09:15:02.123Z,neighbour,,,,,,,,,,,,,,",
  };
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(rl::FormatCellLine(lines[i]), expected[i]) << "cell " << i;

  // A later answer with the same cells is the same; a changed level is not.
  EXPECT_TRUE(SameCells(lines, CellLinesFor({gsm, umts, lte, nr, cdma}, 99)));
  lte.numbers["rsrp"] = -102;
  EXPECT_FALSE(SameCells(lines, CellLinesFor({gsm, umts, lte, nr, cdma}, 99)));
  EXPECT_FALSE(SameCells(lines, CellLinesFor({gsm}, 99)));
}

TEST(RadioLogMappingTest, GateWritesChangesAtMostOncePerInterval) {
  RadioLineGate gate(1000);
  rl::RadioLine line;
  line.state = "registered";
  const auto at = [&](std::int64_t ms, std::optional<double> rsrp) {
    line.timeMs = ms;
    line[L::LteRsrp] = rsrp;
    const auto written = gate.Offer(line);
    return written ? written->timeMs : -1;
  };
  EXPECT_EQ(at(0, -100), 0);      // the first line
  EXPECT_EQ(at(400, -100), -1);   // nothing changed
  EXPECT_EQ(at(500, -101), -1);   // changed, but within the interval
  EXPECT_EQ(at(980, -101), 980);  // a refresh a little early by the wall clock
  EXPECT_EQ(at(5000, -101), -1);  // unchanged for long: nothing
  EXPECT_EQ(at(5001, -102), 5001);
  EXPECT_EQ(at(2000, -103), 2000);  // the clock was set back
  // The tool ends: a change within the interval is written all the same.
  line.timeMs = 2100;
  line[L::LteRsrp] = -104;
  EXPECT_FALSE(gate.Offer(line));
  EXPECT_TRUE(gate.Offer(line, true));
  EXPECT_FALSE(gate.Offer(line, true));
}

// The manual lists both files' columns as the one definition has them: each
// column's name in bold, its unit in brackets, in file order.
TEST(RadioLogMappingTest, ManualListsTheColumnsWithTheirUnits) {
  std::ifstream file(OSTREL_TEST_DATA_DIR "/../../docs/man/mwconn-mm.1.scd");
  ASSERT_TRUE(file) << "the manual page is missing";
  std::stringstream text;
  text << file.rdbuf();
  const std::string page = text.str();
  const auto listed = [&](std::string_view section) {
    const auto start = page.find("\n# " + std::string(section) + "\n");
    const auto end = page.find("\n# ", start + 1);
    std::vector<std::string> columns;
    const std::regex entry(R"(\n\*([a-z0-9\\_]+)\*( \(([^)]*)\))?\n\t)");
    const std::string body = page.substr(start, end - start);
    for (std::sregex_iterator at(body.begin(), body.end(), entry), done; at != done; ++at) {
      columns.push_back(std::regex_replace((*at)[1].str(), std::regex(R"(\\_)"), "_") + " " +
                        (*at)[3].str());
    }
    return columns;
  };
  const auto defined = [](std::span<const rl::Column> columns) {
    std::vector<std::string> result;
    for (const rl::Column& column : columns)
      result.push_back(std::string(column.name) + " " + std::string(column.unit));
    return result;
  };
  EXPECT_EQ(listed("RADIO LOG"), defined(rl::RadioColumns()));
  EXPECT_EQ(listed("CELL LOG"), defined(rl::CellColumns()));
}

}  // namespace
}  // namespace mwconnmm
