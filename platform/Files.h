#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Failure.h"

namespace ostrel::platform {

// An open regular file written from its end. Every failure throws IoError at
// once.
class RawFile {
 public:
  virtual ~RawFile() = default;  // closes quietly if Close was not called

  // All of the bytes or none: when a write fails part way, the file is cut
  // back to the length it had before, so that it never ends in a piece of
  // what was to be written.
  virtual void Write(std::string_view bytes) = 0;

  // True when the file ends in a line without its line feed: a file appended
  // to that an earlier run left torn, or one whose cut-back failed.
  virtual bool EndsMidLine() const = 0;

  virtual void Close() = 0;
};

enum class OpenMode {
  Create,     // an existing file is emptied
  CreateNew,  // the file must not exist yet; it is created by this open alone
  // As CreateNew, for a file whose name the program chose itself: only the
  // user may read or write it (mode 0600 less the umask on POSIX; Windows
  // gives it the folder's inherited access, as to every file).
  CreateNewPrivate,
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

  // True when both names lead to one file: the same file where both exist,
  // otherwise the same full name once the current folder, "." and ".." are
  // resolved.
  virtual bool SameFile(std::string_view first, std::string_view second) const = 0;

  // Creates one folder whose parent exists; true when it exists afterwards,
  // otherwise `why` says why. A folder made here is the user's alone (mode
  // 0700 on POSIX; on Windows it inherits its parent's access); one that
  // exists already is left as it is.
  virtual bool CreateFolder(std::string_view path, Failure& why) = 0;

  // Whether this process may create files in the folder, which exists.
  virtual bool CanWriteIn(std::string_view folder) const {
    (void)folder;
    return true;
  }

  // The user's own folder for the data of programs, where a program's
  // folder is not the user's to write (POSIX: $XDG_DATA_HOME when it is an
  // absolute name, else ~/.local/share). None where a program's data stay
  // in its own folder (Windows).
  virtual std::optional<std::string> UserDataFolder() const { return std::nullopt; }

  // Throws IoError when the file cannot be opened in that mode, and for
  // anything but a regular file (a FIFO, a device), which is refused without
  // waiting for it.
  //
  // A file has one writer at a time: while it is open here, every other
  // open of it, in this process or another, is refused before it empties or
  // writes anything. A symbolic link on the way to the file is followed only
  // when it belongs to the user or to root, or lies in a folder of the
  // user's or root's that nobody else can write (POSIX); CreateFolder holds
  // to the same.
  virtual std::unique_ptr<RawFile> Open(std::string_view path, OpenMode mode) = 0;
};

}  // namespace ostrel::platform
