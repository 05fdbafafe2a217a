/*
 * Implements test doubles that hold console lines, the time, files and a shared record in memory.
 * A successful write is first stored under the lock of its own double and then, if a journal was
 * given, added there, which puts console and file writes into one sequence. An open file shares
 * its bytes and its mutex with the file system that made it, so what it writes can be read back at
 * once, before any close.
 */
#include "Doubles.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "common/IoError.h"
#include "mwconn/MWpasU.h"

namespace ostrel::test {

void OutputJournal::Add(std::string entry) {
  std::lock_guard lock(guard_);
  entries_.push_back(std::move(entry));
}

// Returns a copy made under the lock, so the caller can compare it while other threads go on
// adding.
std::vector<std::string> OutputJournal::Entries() const {
  std::lock_guard lock(guard_);
  return entries_;
}

void OutputJournal::Clear() {
  std::lock_guard lock(guard_);
  entries_.clear();
}

void JournalProcess::WriteLine(std::string_view line) {
  // Runs before the lock is taken, so the hook may block or call Lines without a deadlock. If it
  // throws, the line is neither stored nor journaled.
  if (BeforeWrite) BeforeWrite(line);
  if (FailWrites) throw IoError("console write refused");
  {
    std::lock_guard lock(guard_);
    lines_.emplace_back(line);
  }
  if (journal_ != nullptr) journal_->Add("console: " + std::string(line));
}

std::vector<std::string> JournalProcess::Lines() const {
  std::lock_guard lock(guard_);
  return lines_;
}

// Empties only the stored lines; the journal keeps its entries.
void JournalProcess::Clear() {
  std::lock_guard lock(guard_);
  lines_.clear();
}

// Time stands still between calls of Set.
platform::LocalDateTime SettableClock::Now() const {
  std::lock_guard lock(guard_);
  return now_;
}

void SettableClock::Set(const platform::LocalDateTime& when) {
  std::lock_guard lock(guard_);
  now_ = when;
}

std::string SettableClock::ShortDateText(const platform::LocalDateTime& when) const {
  char text[32];
  // Pads with zeros: day 5, month 3, year 2026 gives "05.03.2026".
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", when.Day, when.Month, when.Year);
  return text;
}

std::string SettableClock::LongTimeText(const platform::LocalDateTime& when) const {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", when.Hour, when.Minute, when.Second);
  return text;
}

namespace {

// One opening of a file. The state is shared with the map of the file system, so the bytes outlive
// this object and other openings see them. The mutex is held by reference, so the file system must
// outlive its open files.
class MemoryFile : public platform::RawFile {
 public:
  MemoryFile(std::string name, std::shared_ptr<MemoryFileSystem::State> state, std::mutex& guard,
             OutputJournal* journal)
      : name_(std::move(name)), state_(std::move(state)), guard_(guard), journal_(journal) {}

  void Write(std::string_view bytes) override {
    {
      std::lock_guard lock(guard_);
      // Looked up at each write, so a test can make a file fail while it is open. A refused write
      // changes no bytes and leaves no journal entry.
      if (state_->failWrites) throw IoError("write refused: " + name_);
      state_->bytes.append(bytes);
    }
    if (journal_ != nullptr) journal_->Add(name_ + ": " + std::string(bytes));
  }
  // An empty file is not mid-line; "a\r\nb" is, "a\r\n" is not.
  bool EndsMidLine() const override {
    std::lock_guard lock(guard_);
    return !state_->bytes.empty() && state_->bytes.back() != '\n';
  }
  // Nothing is left to do, since Write stores its bytes at once.
  void Close() override {}

 private:
  std::string name_;
  std::shared_ptr<MemoryFileSystem::State> state_;
  std::mutex& guard_;
  OutputJournal* journal_;
};

}  // namespace

bool MemoryFileSystem::FileExists(std::string_view path) const {
  std::lock_guard lock(guard_);
  return files_.find(path) != files_.end();
}

std::unique_ptr<platform::RawFile> MemoryFileSystem::Open(std::string_view path,
                                                          platform::OpenMode mode) {
  std::lock_guard lock(guard_);
  auto found = files_.find(path);
  // Append needs an existing file and CreateNew a missing one; both are checked before the map is
  // changed, so a refused opening leaves no empty file behind.
  if (mode == platform::OpenMode::Append && found == files_.end()) {
    throw IoError("no such file: " + std::string(path));
  }
  if (mode == platform::OpenMode::CreateNew && found != files_.end()) {
    throw IoError("file exists: " + std::string(path));
  }
  if (found == files_.end()) {
    found = files_.emplace(std::string(path), std::make_shared<State>()).first;
  } else if (mode == platform::OpenMode::Create) {
    // Clears the bytes in place instead of making a new state: files already open stay connected,
    // and a failure set by FailWrites stays in force.
    found->second->bytes.clear();
  }
  return std::make_unique<MemoryFile>(std::string(path), found->second, guard_, journal_);
}

std::string MemoryFileSystem::Contents(std::string_view path) const {
  std::lock_guard lock(guard_);
  auto found = files_.find(path);
  // A missing file reads as empty, just like an empty one; FileExists tells them apart.
  return found == files_.end() ? std::string() : found->second->bytes;
}

void MemoryFileSystem::FailWrites(std::string_view path, bool fail) {
  std::lock_guard lock(guard_);
  auto found = files_.find(path);
  // The file must have been opened before; throwing exposes a mistyped path in a test.
  if (found == files_.end()) throw std::logic_error("no such file");
  found->second->failWrites = fail;
}

bool FakeMWconnView::Read(std::size_t offset, std::span<std::uint8_t> buffer) {
  // Counts refused reads too.
  ++reads_;
  // The offset is tested first, so the subtraction cannot wrap around. With 984 bytes, 4 bytes at
  // offset 980 pass and 5 are refused, leaving the buffer untouched.
  if (failReads_ || offset > kSize || buffer.size() > kSize - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
  return true;
}

// Stores the low byte first: -71 is 0xFFB9 and becomes B9 FF.
void FakeMWconnView::SetSignalStrength(std::int16_t dBm) {
  const auto value = static_cast<std::uint16_t>(dBm);
  bytes_[TMWconnRecord::kSignalStrengthOffset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes_[TMWconnRecord::kSignalStrengthOffset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The caller keeps offset plus width inside the record. Bytes that fill the whole width leave no
// NUL after them.
void FakeMWconnView::SetField(std::size_t offset, std::size_t width, std::string_view bytes) {
  if (bytes.size() > width) throw std::logic_error("field too long");
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), width, std::uint8_t{0});
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void FakeMWconnView::SetPLMN(std::string_view bytes) {
  SetField(TMWconnRecord::kPLMNOffset, TMWconnRecord::kPLMNWidth, bytes);
}

void FakeMWconnView::SetLAC(std::string_view bytes) {
  SetField(TMWconnRecord::kLACOffset, TMWconnRecord::kLACWidth, bytes);
}

void FakeMWconnView::SetCID(std::string_view bytes) {
  SetField(TMWconnRecord::kCIDOffset, TMWconnRecord::kCIDWidth, bytes);
}

// Cuts at each CR LF: "a\r\n\r\nb\r\n" gives "a", "" and "b", and empty text gives no lines. A
// lone LF stays inside its line.
std::vector<std::string> CrLfLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) throw std::logic_error("text does not end with CR LF");
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace ostrel::test
