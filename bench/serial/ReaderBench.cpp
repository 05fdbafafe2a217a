// The serial reader on a real pseudo-terminal: how fast it takes what a
// receiver sends as fast as the line allows, what each byte costs it in CPU,
// and what it costs while the line is idle.
//
// Counters: bytes_per_second (wall time, from the first byte written to the
// last line delivered), reader_cpu_ns_per_byte (CPU time of the reader thread
// alone) and, for the idle line, reader_cpu_us_per_s.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Platform.h"
#include "serial/COMportU.h"
#include "serial/TestLine.h"

namespace ostrel {
namespace {

// The NMEA corpus as a receiver sends it: CR LF after every sentence.
std::string CorpusText() {
  std::string text;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(OSTREL_TEST_DATA_DIR) + "/nmea-corpus")) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.front() == '#') continue;
      text += line + "\r\n";
    }
  }
  return text;
}

std::chrono::nanoseconds CpuTime(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Counts what the port delivers and learns the reader thread's CPU clock.
class Receiver {
 public:
  void Receive(TCOMport&, std::string_view line) {
    std::lock_guard lock(guard_);
    if (!clockKnown_) clockKnown_ = pthread_getcpuclockid(pthread_self(), &readerClock_) == 0;
    received_ += line.size() + 2;
    changed_.notify_all();
  }

  void WaitFor(std::size_t total) {
    std::unique_lock lock(guard_);
    changed_.wait(lock, [&] { return received_ >= total; });
  }

  std::size_t Received() {
    std::lock_guard lock(guard_);
    return received_;
  }

  clockid_t ReaderClock() {
    std::lock_guard lock(guard_);
    return readerClock_;
  }

 private:
  std::mutex guard_;
  std::condition_variable changed_;
  std::size_t received_ = 0;
  bool clockKnown_ = false;
  clockid_t readerClock_{};
};

// An open, receiving port on a fresh pseudo-terminal; one line has passed,
// so the reader runs and its clock is known.
struct OpenPort {
  std::unique_ptr<test::TestLine> line = test::TestLine::Plug();
  Receiver receiver;
  TCOMport port{test::TestLine::kPort, platform::Native().serial, platform::Native().process};

  OpenPort() {
    port.ShowConfigDialog = false;
    port.OnData.Assign(&receiver, &Receiver::Receive);
    port.SetReceiving(true);
    if (!port.Open()) throw std::runtime_error("cannot open the port");
    line->Send("$GPTXT,01,01,02,warm-up*00\r\n");
    receiver.WaitFor(1);
  }
};

void BM_ReaderThroughput(benchmark::State& state) {
  static const std::string corpus = CorpusText();
  OpenPort open;
  const clockid_t readerClock = open.receiver.ReaderClock();
  std::chrono::nanoseconds readerCpu{0};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t target = open.receiver.Received() + corpus.size();
    const auto cpuBefore = CpuTime(readerClock);
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] { open.line->Send(corpus); });
    open.receiver.WaitFor(target);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    readerCpu += CpuTime(readerClock) - cpuBefore;
    writer.join();
    bytes += corpus.size();
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["reader_cpu_ns_per_byte"] =
      static_cast<double>(readerCpu.count()) / static_cast<double>(bytes);
}
BENCHMARK(BM_ReaderThroughput)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The reader waits in poll() while nothing arrives; any CPU it takes here
// would be a busy loop.
void BM_ReaderIdle(benchmark::State& state) {
  OpenPort open;
  const clockid_t readerClock = open.receiver.ReaderClock();
  std::chrono::nanoseconds readerCpu{0};
  std::chrono::nanoseconds wall{0};
  for (auto _ : state) {
    const auto cpuBefore = CpuTime(readerClock);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    readerCpu += CpuTime(readerClock) - cpuBefore;
    wall += elapsed;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  state.counters["reader_cpu_us_per_s"] =
      static_cast<double>(readerCpu.count()) / 1000.0 / std::chrono::duration<double>(wall).count();
}
BENCHMARK(BM_ReaderIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace ostrel
BENCHMARK_MAIN();
