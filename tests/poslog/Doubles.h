#pragma once

// In-memory stand-ins for the platform services the position log uses, so
// that tests can see every byte written, make any write fail, and read the
// order in which the console and the files were written.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NamedObjects.h"
#include "platform/Process.h"

namespace ostrel::test {

// What reached which output, in order: "console: <line>" or "<file>: <bytes>".
class OutputJournal {
 public:
  void Add(std::string entry);
  std::vector<std::string> Entries() const;
  void Clear();

 private:
  mutable std::mutex guard_;
  std::vector<std::string> entries_;
};

class JournalProcess : public platform::Process {
 public:
  explicit JournalProcess(OutputJournal* journal = nullptr) : journal_(journal) {}

  const std::vector<std::string>& Arguments() const override { return arguments_; }
  std::string InvokedName() const override { return "ostrel"; }
  void WriteLine(std::string_view line) override;
  void WriteErrorLine(std::string_view) noexcept override {}

  std::vector<std::string> Lines() const;
  void Clear();

  // Runs inside WriteLine before the line is stored; it may throw to make the
  // write fail.
  std::function<void(std::string_view)> BeforeWrite;
  std::atomic<bool> FailWrites{false};

 private:
  OutputJournal* journal_;
  std::vector<std::string> arguments_{"ostrel"};
  mutable std::mutex guard_;
  std::vector<std::string> lines_;
};

// Formats day.month.year and a 24-hour time, whatever the machine's locale.
class SettableClock : public platform::Clock {
 public:
  platform::LocalDateTime Now() const override;
  std::string ShortDateText(const platform::LocalDateTime& when) const override;
  std::string LongTimeText(const platform::LocalDateTime& when) const override;

  void Set(const platform::LocalDateTime& when);

 private:
  mutable std::mutex guard_;
  platform::LocalDateTime now_{2026, 12, 15, 14, 25, 30, 0};
};

class MemoryFileSystem : public platform::FileSystem {
 public:
  explicit MemoryFileSystem(OutputJournal* journal = nullptr) : journal_(journal) {}

  std::string_view FolderSeparators() const override { return "/"; }
  bool FolderExists(std::string_view) const override { return true; }
  bool FileExists(std::string_view path) const override;
  bool SameFile(std::string_view first, std::string_view second) const override {
    return first == second;
  }
  bool CreateFolder(std::string_view) override { return true; }
  std::unique_ptr<platform::RawFile> Open(std::string_view path, platform::OpenMode mode) override;

  // The bytes that reached the file, i.e. what a flush or close wrote.
  std::string Contents(std::string_view path) const;
  void FailWrites(std::string_view path, bool fail);

  struct State {
    std::string bytes;
    bool failWrites = false;
  };

 private:
  OutputJournal* journal_;
  mutable std::mutex guard_;
  std::map<std::string, std::shared_ptr<State>, std::less<>> files_;
};

// MWconn's shared record in ordinary memory; counts how often it is reached.
class FakeMWconnView : public platform::MappedView {
 public:
  static constexpr std::size_t kSize = 984;

  std::size_t Size() const override { return kSize; }
  bool Read(std::size_t offset, std::span<std::uint8_t> buffer) override;

  // Reads fail as they do when the object behind a view has shrunk.
  void FailReads(bool fail) { failReads_ = fail; }

  void SetSignalStrength(std::int16_t dBm);
  // Puts the bytes at the offset and fills the rest of the width with NUL.
  void SetField(std::size_t offset, std::size_t width, std::string_view bytes);
  void SetByte(std::size_t offset, std::uint8_t value) { bytes_[offset] = value; }
  void SetPLMN(std::string_view bytes);
  void SetLAC(std::string_view bytes);
  void SetCID(std::string_view bytes);

  int Reads() const { return reads_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
  std::atomic<int> reads_{0};
  std::atomic<bool> failReads_{false};
};

// Splits what a text file holds into its lines; the text must end with CR LF.
std::vector<std::string> CrLfLines(std::string_view text);

}  // namespace ostrel::test
