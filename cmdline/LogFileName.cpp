#include "cmdline/LogFileName.h"

namespace ostrel {
namespace {

// Creates `folder` (which ends in no folder delimiter) and its missing
// parents. Separators other than the first (the drive colon on Windows) end a
// folder part without being a folder of their own, so "C:" is never created.
bool ForceFolder(platform::FileSystem& files, std::string_view folder,
                 std::string_view separators) {
  if (files.FolderExists(folder)) return true;
  const std::string_view withoutLast = folder.substr(0, folder.size() - 1);
  const std::size_t parentEnd = withoutLast.find_last_of(separators);
  if (parentEnd != std::string_view::npos) {
    std::string_view parent = folder.substr(0, parentEnd + 1);
    const char delimiter = separators.front();
    while (parent.size() > 1 && parent.back() == delimiter) parent.remove_suffix(1);
    if (!ForceFolder(files, parent, separators)) return false;
  }
  return files.CreateFolder(folder);
}

}  // namespace

std::string ZeroPad(std::int64_t number, int minimumWidth) {
  std::string text = std::to_string(number);
  if (static_cast<int>(text.size()) < minimumWidth) {
    text.insert(0, static_cast<std::size_t>(minimumWidth) - text.size(), '0');
  }
  return text;
}

std::string LogFileStamp(const platform::LocalDateTime& when) {
  return ZeroPad(when.Day, 2) + ZeroPad(when.Month, 2) + ZeroPad(when.Year, 2) + "_" +
         ZeroPad(when.Hour, 2) + ZeroPad(when.Minute, 2) + ZeroPad(when.Second, 2) +
         ZeroPad(when.Millisecond, 3);
}

std::string LogFileStamp(const platform::Clock& clock) {
  return LogFileStamp(clock.Now());
}

std::string_view FolderPart(std::string_view path, std::string_view folderSeparators) {
  const std::size_t last = path.find_last_of(folderSeparators);
  if (last == std::string_view::npos) return {};
  return path.substr(0, last + 1);
}

std::string DefaultLogFileName(std::string_view executablePath, std::string_view folderSeparators,
                               std::string_view stamp) {
  std::string name(FolderPart(executablePath, folderSeparators));
  name += "logs";
  name += folderSeparators.front();
  name += stamp;
  name += ".log";
  return name;
}

bool EnsureFileFolder(platform::FileSystem& files, std::string_view fileName) {
  const std::string_view separators = files.FolderSeparators();
  std::string_view folder = FolderPart(fileName, separators);
  if (folder.empty()) return true;
  // "logs/" names the folder "logs"; a root such as "/" stays as it is.
  const char delimiter = separators.front();
  while (folder.size() > 1 && folder.back() == delimiter) folder.remove_suffix(1);
  return ForceFolder(files, folder, separators);
}

}  // namespace ostrel
