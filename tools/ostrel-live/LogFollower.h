#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "LogRecord.h"

namespace ostrel::live {

// What one look at the log found.
struct FollowUpdate {
  bool exists = false;
  // The file is another one than before (replaced by a new drive, truncated,
  // removed and made anew): what was read from it no longer holds, and the
  // records below start from the new file's first line.
  bool reset = false;
  // A header line was read: the network type may differ from now on.
  std::optional<map::LogHeader> header;
  std::vector<map::LogRecord> records;  // whole lines only, in the file's order
  bool grew = false;                    // any byte was added since the last look
  std::uint64_t bytesRead = 0;          // of the file, after this look
};

// Follows an output log while Ostrel writes it, by looking at it again and
// again (the caller sets the pace). Each look reads only what was added:
// the bytes up to the last line end become records, a torn last line is held
// until its end arrives. The file may be absent (not yet made, or away for a
// moment), grow by a new run (-append), or be replaced by another drive:
// that shows as a file shorter than what was read, or one whose first bytes
// differ from those read before, and starts the reading over. The first
// bytes are compared, not the file's identity, so that the test works alike
// on every system and for a copy put in place under the same name.
class LogFollower {
 public:
  // Compared on every look to tell a replaced file: long enough to take in
  // the header line and the first record, whose time differs between drives.
  static constexpr std::size_t kHeadBytes = 256;
  // Read per look at most, so that a large log is taken in steps and the
  // records of one look stay bounded; the next look goes on.
  static constexpr std::size_t kMaxBytesPerLook = 4 * 1024 * 1024;

  explicit LogFollower(std::filesystem::path path);

  FollowUpdate Look();

  // Lines skipped so far: not records, or longer than the reader's bound.
  std::size_t SkippedLines() const { return skipped_; }

 private:
  void StartOver();
  void TakeLine(std::string_view line, FollowUpdate& update);

  std::filesystem::path path_;
  std::uint64_t offset_ = 0;
  std::string head_;     // the file's first bytes, as read
  std::string partial_;  // the torn last line, held until whole
  bool overlong_ = false;
  std::size_t lineNumber_ = 0;
  std::size_t skipped_ = 0;
  bool runPending_ = true;
  int lastColumns_ = 0;
  std::optional<std::int64_t> lastSeconds_;
};

}  // namespace ostrel::live
