// The line framer alone, on the NMEA corpus as a receiver sends it: fed one
// byte per push as the port feeds it, and whole as the corpus test, the
// fuzzer and the decoder benchmark feed it. Counters: bytes_per_second and
// heap allocations per line (CountingAllocator.cpp), which stay at zero once
// the framer's storage has grown to the longest line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "CountingAllocator.h"
#include "serial/LineFramer.h"

namespace {

using namespace ostrel;

std::string CorpusText() {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(OSTREL_TEST_DATA_DIR) / "nmea-corpus")) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

template <class Feed>
void RunFramer(benchmark::State& state, Feed feed) {
  static const std::string corpus = CorpusText();
  TLineFramer framer;
  std::int64_t lines = 0;
  const auto count = [&](std::string_view line) {
    benchmark::DoNotOptimize(line.data());
    ++lines;
  };
  feed(framer, corpus, count);  // steady state: the storage has grown
  lines = 0;
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    feed(framer, corpus, count);
    benchmark::ClobberMemory();
  }
  const auto allocations = bench::AllocationCount() - before;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.size()));
  state.counters["allocs/line"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(lines));
  state.counters["ns/line"] = benchmark::Counter(
      static_cast<double>(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::OneK::kIs1000);
}

void BM_FrameByteByByte(benchmark::State& state) {
  RunFramer(state, [](TLineFramer& framer, std::string_view corpus, const auto& onLine) {
    for (std::size_t i = 0; i < corpus.size(); ++i) framer.Push(corpus.substr(i, 1), onLine);
  });
}
BENCHMARK(BM_FrameByteByByte);

void BM_FrameWhole(benchmark::State& state) {
  RunFramer(state, [](TLineFramer& framer, std::string_view corpus, const auto& onLine) {
    framer.Push(corpus, onLine);
  });
}
BENCHMARK(BM_FrameWhole);

}  // namespace

BENCHMARK_MAIN();
