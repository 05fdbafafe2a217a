#pragma once

#include <memory>
#include <string_view>

namespace ostrel::platform {

// An open file written from its end. Every failure throws IoError at once.
class RawFile {
 public:
  virtual ~RawFile() = default;  // closes quietly if Close was not called
  virtual void Write(std::string_view bytes) = 0;
  virtual void Close() = 0;
};

enum class OpenMode {
  Create,  // an existing file is emptied
  Append,  // the file must exist
};

// Folders and files.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The characters that end a folder part of a path: "\\:" on Windows, "/" on POSIX.
  virtual std::string_view FolderSeparators() const = 0;

  virtual bool FolderExists(std::string_view path) const = 0;
  virtual bool FileExists(std::string_view path) const = 0;

  // Creates one folder whose parent exists; true when it exists afterwards.
  virtual bool CreateFolder(std::string_view path) = 0;

  // Throws IoError when the file cannot be opened in that mode.
  virtual std::unique_ptr<RawFile> Open(std::string_view path, OpenMode mode) = 0;
};

}  // namespace ostrel::platform
