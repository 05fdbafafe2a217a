#pragma once

// A text file that lines are appended to, each written whole and at once, so
// that a reader (or a crash) never sees half a line.

#include <string>
#include <string_view>

namespace mwconnmm {

class LogFile {
 public:
  // Opens `path` for appending, creating it readable by its owner only; a
  // file that is new or empty gets `header` as its first line. Throws
  // std::runtime_error when the file cannot be opened or the header written.
  LogFile(const std::string& path, std::string_view header);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends the line and its line end; the error's text when that failed.
  std::string Append(std::string_view line);

  const std::string& Path() const { return Path_; }

 private:
  std::string Path_;
  int Fd_ = -1;
};

}  // namespace mwconnmm
