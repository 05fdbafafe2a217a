// Cost of decoding one line through ProcessLine, in ns per line, with the
// heap allocations per line counted by a replaced global operator new
// (CountingAllocator.cpp).
//
// "Program" subscribes what the running program subscribes (OnReceive, OnRMC
// and OnChecksumError); "AllEvents" subscribes every event, so that every
// record is built.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CountingAllocator.h"
#include "nmea/GPSdataU.h"
#include "serial/LineFramer.h"
#include "tests/common/ExampleSentences.h"

namespace {

using namespace ostrel;
using namespace ostrel::test;

// 4 KiB of random bytes without CR LF, as the port could deliver them.
std::string GarbageLine() {
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string line;
  while (line.size() < 4096) {
    const char c = static_cast<char>(byte(random));
    if (c == '\n' && !line.empty() && line.back() == '\r') continue;
    line += c;
  }
  return line;
}

// The same without "*": no checksum test stops it, so all of it is split.
std::string GarbageLineWithoutStar() {
  std::string line = GarbageLine();
  std::replace(line.begin(), line.end(), '*', '+');
  return line;
}

enum class TSubscribers { Program, AllEvents };

void Subscribe(TGPSdata& decoder, TSubscribers subscribers) {
  decoder.OnReceive.Assign(
      [](TGPSdata&, std::string_view text) { benchmark::DoNotOptimize(text.data()); });
  decoder.OnRMC.Assign([](TGPSdata&, std::string_view, const TRMCdata& r) {
    benchmark::DoNotOptimize(r.Latitude.data());
  });
  decoder.OnChecksumError.Assign(
      [](TGPSdata&, std::string_view text) { benchmark::DoNotOptimize(text.data()); });
  if (subscribers == TSubscribers::Program) return;
  auto sentence = [](TGPSdata&, std::string_view, TFields fields, std::string_view) {
    benchmark::DoNotOptimize(fields.data());
  };
  decoder.OnSentenceFields.Assign(sentence);
  decoder.OnInvalidSentence.Assign(sentence);
  auto record = [](TGPSdata&, std::string_view, const auto& r) {
    benchmark::DoNotOptimize(r.Address.data());
  };
  decoder.OnGGA.Assign(
      [=](TGPSdata& d, std::string_view t, const TGGAdata& r) { record(d, t, r); });
  decoder.OnGLL.Assign(
      [=](TGPSdata& d, std::string_view t, const TGLLdata& r) { record(d, t, r); });
  decoder.OnGSA.Assign(
      [=](TGPSdata& d, std::string_view t, const TGSAdata& r) { record(d, t, r); });
  decoder.OnGSV.Assign([](TGPSdata&, std::string_view, const TGSVdata& r) {
    benchmark::DoNotOptimize(r.Satellites.data());
  });
  decoder.OnVTG.Assign(
      [=](TGPSdata& d, std::string_view t, const TVTGdata& r) { record(d, t, r); });
  decoder.OnZDA.Assign(
      [=](TGPSdata& d, std::string_view t, const TZDAdata& r) { record(d, t, r); });
}

void ReportAllocations(benchmark::State& state, std::uint64_t before, std::size_t linesPerPass) {
  const auto allocations = bench::AllocationCount() - before;
  state.counters["allocs/line"] = benchmark::Counter(
      static_cast<double>(allocations) /
      static_cast<double>(state.iterations() * static_cast<std::int64_t>(linesPerPass)));
}

void BM_ProcessLine(benchmark::State& state, std::string line, TSubscribers subscribers) {
  TGPSdata decoder;
  Subscribe(decoder, subscribers);
  decoder.ProcessLine(nullptr, line);  // steady state: the kept storage exists
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    decoder.ProcessLine(nullptr, line);
    benchmark::ClobberMemory();
  }
  ReportAllocations(state, before, 1);
  state.SetItemsProcessed(state.iterations());
}

// All captures in a row, cut into lines by the port's framer: the cost per line of a
// replayed real stream, with its mix of types, proprietary and broken lines.
void BM_ReplayCorpus(benchmark::State& state, TSubscribers subscribers) {
  std::vector<std::string> captures;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(OSTREL_TEST_DATA_DIR) / "nmea-corpus")) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    captures.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The lines lie side by side in one block, as they lay in the captures.
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> cuts;  // offset and length
  for (const std::string& capture : captures) {
    FrameStream(capture, [&](std::string_view line) {
      cuts.emplace_back(text.size(), line.size());
      text += line;
    });
  }
  std::vector<std::string_view> lines;
  for (const auto& [offset, length] : cuts) {
    lines.push_back(std::string_view(text).substr(offset, length));
  }

  TGPSdata decoder;
  Subscribe(decoder, subscribers);
  for (const std::string_view line : lines) decoder.ProcessLine(nullptr, line);
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    for (const std::string_view line : lines) decoder.ProcessLine(nullptr, line);
    benchmark::ClobberMemory();
  }
  ReportAllocations(state, before, lines.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.counters["ns/line"] = benchmark::Counter(
      static_cast<double>(state.iterations() * static_cast<std::int64_t>(lines.size())),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}

constexpr auto kProgram = TSubscribers::Program;
constexpr auto kAll = TSubscribers::AllEvents;

BENCHMARK_CAPTURE(BM_ProcessLine, RMC_Program, std::string(kRmc), kProgram);
BENCHMARK_CAPTURE(BM_ProcessLine, GGA_Program, std::string(kGga), kProgram);
BENCHMARK_CAPTURE(BM_ProcessLine, GSV4_Program, std::string(kGsv), kProgram);
BENCHMARK_CAPTURE(BM_ProcessLine, BadChecksum_Program, std::string(kRmcBadChecksum), kProgram);
BENCHMARK_CAPTURE(BM_ProcessLine, Garbage4KiB_Program, GarbageLine(), kProgram);
BENCHMARK_CAPTURE(BM_ProcessLine, Garbage4KiBWithoutStar_Program, GarbageLineWithoutStar(),
                  kProgram);
BENCHMARK_CAPTURE(BM_ProcessLine, RMC_AllEvents, std::string(kRmc), kAll);
BENCHMARK_CAPTURE(BM_ProcessLine, GGA_AllEvents, std::string(kGga), kAll);
BENCHMARK_CAPTURE(BM_ProcessLine, GSA_AllEvents, std::string(kGsa), kAll);
BENCHMARK_CAPTURE(BM_ProcessLine, VTG_AllEvents, std::string(kVtg), kAll);
BENCHMARK_CAPTURE(BM_ProcessLine, GSV4_AllEvents, std::string(kGsv), kAll);
BENCHMARK_CAPTURE(BM_ProcessLine, Garbage4KiB_AllEvents, GarbageLine(), kAll);
BENCHMARK_CAPTURE(BM_ReplayCorpus, Program, kProgram);
BENCHMARK_CAPTURE(BM_ReplayCorpus, AllEvents, kAll);

}  // namespace

BENCHMARK_MAIN();
