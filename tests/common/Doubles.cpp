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
  return Folders.contains(path);
}

bool FakeFileSystem::CreateFolder(std::string_view path) {
  Created.emplace_back(path);
  if (Unwritable.contains(path)) return false;
  Folders.emplace(path);
  return true;
}

std::unique_ptr<platform::RawFile> FakeFileSystem::Open(std::string_view path, platform::OpenMode) {
  throw IoError("no files here: " + std::string(path));
}

}  // namespace ostrel::test
