#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace ostrel {

// A buffered text stream bound to a file name. Lines end with CR LF; data
// reach the disk when the file is flushed or closed. Every failure of open,
// write, flush and close throws IoError at once.
//
// The file only ever ends in whole lines: what a flush or close writes goes
// out whole or not at all, and the first lines written to a file whose last
// line was left unfinished (by an earlier run on a full disk, say) start on a
// line of their own.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // closes quietly when still open; what was flushed is on disk

  void Bind(platform::FileSystem& files, std::string_view fileName);
  const std::string& FileName() const { return fileName_; }

  void OpenCreate();  // an existing file is emptied
  void OpenAppend();  // the file must exist
  bool IsOpen() const { return file_ != nullptr; }

  void WriteLine(std::string_view line);
  void Flush();
  void Close();

 private:
  void Open(platform::OpenMode mode);
  void WritePending(platform::RawFile& file);

  platform::FileSystem* files_ = nullptr;
  std::string fileName_;
  std::unique_ptr<platform::RawFile> file_;
  std::string pending_;
};

}  // namespace ostrel
