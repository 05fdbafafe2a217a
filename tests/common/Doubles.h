#pragma once

// Test doubles of single platform groups.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace ostrel::test {

// A command line and a standard output that collects lines. Writing the line
// with index FailAtLine (0-based) throws IoError.
class FakeProcess : public platform::Process {
 public:
  // Argument 0 is the executable's path; the rest are the words.
  explicit FakeProcess(std::vector<std::string> arguments, std::string invokedName = "ostrel");

  const std::vector<std::string>& Arguments() const override { return arguments_; }
  std::string InvokedName() const override { return invokedName_; }
  void WriteLine(std::string_view line) override;
  void WriteErrorLine(std::string_view line) noexcept override;

  std::vector<std::string> Lines;
  std::vector<std::string> ErrorLines;
  std::optional<std::size_t> FailAtLine;

 private:
  std::vector<std::string> arguments_;
  std::string invokedName_;
};

// A clock that stands still; the regional texts are fixed numeric forms.
class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(platform::LocalDateTime now) : now_(now) {}
  platform::LocalDateTime Now() const override { return now_; }
  std::string ShortDateText(const platform::LocalDateTime& when) const override;
  std::string LongTimeText(const platform::LocalDateTime& when) const override;

 private:
  platform::LocalDateTime now_;
};

// Folders and (empty) files in memory, with the separators of either system.
// Records every folder it is asked to create; a folder in Unwritable cannot
// be created, nor can a name longer than MaxPath (the system's limit). Files
// are only opened when OpenFiles is set.
class FakeFileSystem : public platform::FileSystem {
 public:
  explicit FakeFileSystem(std::string separators) : separators_(std::move(separators)) {}

  std::string_view FolderSeparators() const override { return separators_; }
  bool FolderExists(std::string_view path) const override;
  bool FileExists(std::string_view path) const override { return Files.contains(path); }
  bool SameFile(std::string_view first, std::string_view second) const override {
    return first == second;
  }
  bool CreateFolder(std::string_view path) override;
  std::unique_ptr<platform::RawFile> Open(std::string_view path, platform::OpenMode mode) override;

  std::set<std::string, std::less<>> Folders;
  std::set<std::string, std::less<>> Unwritable;
  std::set<std::string, std::less<>> Files;
  std::vector<std::string> Created;
  std::size_t MaxPath = std::string::npos;
  bool OpenFiles = false;
  mutable int Queries = 0;  // folder tests asked

 private:
  std::string separators_;
};

}  // namespace ostrel::test
