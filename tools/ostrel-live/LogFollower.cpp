#include "LogFollower.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "LogReader.h"

namespace ostrel::live {

LogFollower::LogFollower(std::filesystem::path path) : path_(std::move(path)) {}

void LogFollower::StartOver() {
  offset_ = 0;
  head_.clear();
  partial_.clear();
  overlong_ = false;
  lineNumber_ = 0;
  runPending_ = true;
  lastColumns_ = 0;
  lastSeconds_.reset();
}

FollowUpdate LogFollower::Look() {
  FollowUpdate update;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    // Gone: the records shown so far stay until a file under the name shows
    // whether it is the same log (moved aside and back) or another.
    return update;
  }
  update.exists = true;
  in.seekg(0, std::ios::end);
  const auto end = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
  bool replaced = end < offset_;
  if (!replaced && !head_.empty()) {
    std::string head(head_.size(), '\0');
    in.seekg(0);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    replaced = static_cast<std::size_t>(in.gcount()) != head.size() || head != head_;
    in.clear();
  }
  if (replaced) {
    StartOver();
    update.reset = true;
  }
  update.bytesRead = offset_;
  if (end == offset_) return update;

  const std::uint64_t want = std::min<std::uint64_t>(end - offset_, kMaxBytesPerLook);
  std::string bytes(static_cast<std::size_t>(want), '\0');
  in.seekg(static_cast<std::streamoff>(offset_));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.empty()) return update;
  update.grew = true;
  if (head_.size() < kHeadBytes && offset_ == head_.size()) {
    head_.append(bytes, 0, std::min(bytes.size(), kHeadBytes - head_.size()));
  }
  offset_ += bytes.size();
  update.bytesRead = offset_;

  std::size_t at = 0;
  for (;;) {
    const std::size_t newline = bytes.find('\n', at);
    const std::size_t stop = newline == std::string::npos ? bytes.size() : newline;
    // A line past the reader's bound is skipped whole, its text not kept.
    if (!overlong_) {
      if (partial_.size() + (stop - at) > map::LogReader::kMaxLineLength + 1) {
        overlong_ = true;
        partial_.clear();
      } else {
        partial_.append(bytes, at, stop - at);
      }
    }
    if (newline == std::string::npos) break;
    ++lineNumber_;
    if (overlong_) {
      ++skipped_;
      overlong_ = false;
    } else {
      std::string_view line = partial_;
      if (line.ends_with('\r')) line.remove_suffix(1);
      TakeLine(line, update);
    }
    partial_.clear();
    at = newline + 1;
  }
  return update;
}

void LogFollower::TakeLine(std::string_view line, FollowUpdate& update) {
  if (auto header = map::LogReader::ParseHeader(line)) {
    update.header = std::move(*header);
    runPending_ = true;
    return;
  }
  std::string why;
  auto record = map::LogReader::ParseRecord(line, why);
  if (!record) {
    ++skipped_;
    return;
  }
  record->line = lineNumber_;
  // As the log reader does: a run appended with -append leaves a header
  // line, a new layout or a clock that steps back.
  record->startsRun = runPending_ || record->columns != lastColumns_ ||
                      (record->time && lastSeconds_ && record->seconds < *lastSeconds_);
  runPending_ = false;
  lastColumns_ = record->columns;
  if (record->time) lastSeconds_ = record->seconds;
  update.records.push_back(std::move(*record));
}

}  // namespace ostrel::live
