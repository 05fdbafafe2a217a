#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "tests/common/EventLog.h"

namespace ostrel::test {

// Folders and files in memory, with the separators of either system. Every
// write reaches the event log as "<file>: <bytes>" when one is given. Threads
// may use it at once; the public members are set before the code under test
// runs and read after it.
class FakeFileSystem : public platform::FileSystem {
 public:
  explicit FakeFileSystem(std::string separators = "/", EventLog* events = nullptr)
      : separators_(std::move(separators)), events_(events) {}

  std::string_view FolderSeparators() const override { return separators_; }
  bool FolderExists(std::string_view path) const override;
  bool FileExists(std::string_view path) const override;
  bool SameFile(std::string_view first, std::string_view second) const override {
    return first == second;
  }
  bool CreateFolder(std::string_view path, platform::Failure& why) override;
  std::unique_ptr<platform::RawFile> Open(std::string_view path, platform::OpenMode mode) override;

  // The folders there are, unless every folder is there.
  std::set<std::string, std::less<>> Folders;
  bool EveryFolderExists = false;
  // Folders that cannot be created, nor can a name longer than MaxPath (the
  // system's limit).
  std::set<std::string, std::less<>> Unwritable;
  std::size_t MaxPath = std::string::npos;
  // Files are only opened when set.
  bool OpenFiles = false;

  // Every folder it was asked to create, in order.
  std::vector<std::string> Created;
  // How often folders were looked for.
  mutable std::atomic<int> Queries{0};

  std::set<std::string, std::less<>> FileNames() const;
  // The bytes that reached the file, i.e. what a flush or close wrote.
  std::string Contents(std::string_view path) const;
  // Writes to the file (which must exist) fail while set.
  void FailWrites(std::string_view path, bool fail);

  struct State {
    std::string bytes;
    bool failWrites = false;
  };

 private:
  std::string separators_;
  EventLog* events_;
  mutable std::mutex guard_;
  std::map<std::string, std::shared_ptr<State>, std::less<>> files_;
};

// Another file system's calls passed on, for a double that changes only
// what its files do: it overrides Open. CanWriteIn and UserDataFolder keep
// the interface's defaults.
class WrappedFiles : public platform::FileSystem {
 public:
  explicit WrappedFiles(platform::FileSystem& files) : files_(files) {}

  std::string_view FolderSeparators() const override { return files_.FolderSeparators(); }
  bool FolderExists(std::string_view path) const override { return files_.FolderExists(path); }
  bool FileExists(std::string_view path) const override { return files_.FileExists(path); }
  bool SameFile(std::string_view first, std::string_view second) const override {
    return files_.SameFile(first, second);
  }
  bool CreateFolder(std::string_view path, platform::Failure& why) override {
    return files_.CreateFolder(path, why);
  }

 protected:
  platform::FileSystem& files_;
};

// The given file system, except that closing a file whose name ends with
// `failingSuffix` fails (after its data were written). Kept apart from
// FakeFileSystem: it wraps the system's files, so that a test can read what
// reached the disk before the close failed.
class FailingCloseFiles : public WrappedFiles {
 public:
  FailingCloseFiles(platform::FileSystem& files, std::string failingSuffix)
      : WrappedFiles(files), failingSuffix_(std::move(failingSuffix)) {}

  std::unique_ptr<platform::RawFile> Open(std::string_view path, platform::OpenMode mode) override;

 private:
  std::string failingSuffix_;
};

}  // namespace ostrel::test
