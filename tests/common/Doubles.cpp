#include "Doubles.h"

#include "cmdline/LogFileName.h"
#include "common/IoError.h"

namespace ostrel::test {

FakeProcess::FakeProcess(std::vector<std::string> arguments, std::string invokedName)
    : arguments_(std::move(arguments)), invokedName_(std::move(invokedName)) {}

void FakeProcess::WriteLine(std::string_view line) {
  if (FailAtLine && Lines.size() == *FailAtLine) throw IoError("standard output failed");
  Lines.emplace_back(line);
}

void FakeProcess::WriteErrorLine(std::string_view line) noexcept {
  try {
    ErrorLines.emplace_back(line);
  } catch (...) {
  }
}

std::string FakeClock::ShortDateText(const platform::LocalDateTime& when) const {
  return ZeroPad(when.Day, 2) + "." + ZeroPad(when.Month, 2) + "." + ZeroPad(when.Year, 4);
}

std::string FakeClock::LongTimeText(const platform::LocalDateTime& when) const {
  return ZeroPad(when.Hour, 2) + ":" + ZeroPad(when.Minute, 2) + ":" + ZeroPad(when.Second, 2);
}

bool FakeFileSystem::FolderExists(std::string_view path) const {
  ++Queries;
  return path.size() <= MaxPath && Folders.contains(path);
}

bool FakeFileSystem::CreateFolder(std::string_view path) {
  if (path.size() > MaxPath) return false;
  Created.emplace_back(path);
  if (Unwritable.contains(path)) return false;
  Folders.emplace(path);
  return true;
}

namespace {

class NoBytes : public platform::RawFile {
 public:
  void Write(std::string_view) override {}
  bool EndsMidLine() const override { return false; }
  void Close() override {}
};

}  // namespace

std::unique_ptr<platform::RawFile> FakeFileSystem::Open(std::string_view path,
                                                        platform::OpenMode mode) {
  const bool exists = Files.contains(path) || Folders.contains(path);
  if (!OpenFiles) throw IoError("no files here: " + std::string(path));
  if (mode == platform::OpenMode::CreateNew && exists) {
    throw IoError("exists: " + std::string(path));
  }
  if (mode == platform::OpenMode::Append && !exists) {
    throw IoError("missing: " + std::string(path));
  }
  Files.emplace(path);
  return std::make_unique<NoBytes>();
}

}  // namespace ostrel::test
