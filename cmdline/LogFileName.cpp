#include "cmdline/LogFileName.h"

#include <optional>
#include <vector>

#include "common/IoError.h"

namespace ostrel {
namespace {

// A second's worth of names: more instances started within one second are
// not expected, and a taken name is never used again.
constexpr int kDefaultNameAttempts = 1000;

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

// The folder and each of its ancestors, outermost first: "/a/b" gives "/",
// "/a" and "/a/b". Separators other than the first (the drive colon on
// Windows) end a folder part without being a folder of their own, so "C:\a"
// gives "C:" and "C:\a", never "C:\".
std::vector<std::string_view> FolderChain(std::string_view folder, std::string_view separators) {
  const char delimiter = separators.front();
  std::vector<std::string_view> chain;
  auto add = [&](std::string_view part) {
    while (part.size() > 1 && part.back() == delimiter) part.remove_suffix(1);
    if (!part.empty() && (chain.empty() || chain.back().size() != part.size())) {
      chain.push_back(part);
    }
  };
  for (std::size_t end = folder.find_first_of(separators); end != std::string_view::npos;
       end = folder.find_first_of(separators, end + 1)) {
    add(folder.substr(0, end + 1));
  }
  add(folder);
  return chain;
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

// A path may hold any number of folders, so the walk is a loop, never a
// recursion that a deep enough name could run off the stack. Which
// ancestors exist is found with a few probes instead of one per folder: each
// probe copies the whole name for the system, and a name of a hundred
// thousand parts would otherwise cost that many copies before failing.
bool EnsureFileFolder(platform::FileSystem& files, std::string_view fileName,
                      platform::Failure* why) {
  const std::string_view separators = files.FolderSeparators();
  const std::string_view folder = FolderPart(fileName, separators);
  if (folder.empty()) return true;
  const std::vector<std::string_view> chain = FolderChain(folder, separators);
  if (chain.empty() || files.FolderExists(chain.back())) return true;

  // The deepest existing ancestor: probing upwards in growing steps, then
  // halving the gap. `missing` is known not to exist; `present` is known to
  // exist, or -1 when no ancestor was found. Probing from the deep end finds
  // the share of a network name ("\\server\share") although the server
  // part above it is no folder.
  std::ptrdiff_t missing = static_cast<std::ptrdiff_t>(chain.size()) - 1;
  std::ptrdiff_t present = -1;
  for (std::ptrdiff_t step = 1; missing - step >= 0; step *= 2) {
    if (files.FolderExists(chain[static_cast<std::size_t>(missing - step)])) {
      present = missing - step;
      break;
    }
    missing -= step;
  }
  while (missing - present > 1) {
    const std::ptrdiff_t middle = present + (missing - present) / 2;
    if (files.FolderExists(chain[static_cast<std::size_t>(middle)])) {
      present = middle;
    } else {
      missing = middle;
    }
  }

  platform::Failure failure;
  for (std::size_t i = static_cast<std::size_t>(present + 1); i < chain.size(); ++i) {
    if (!files.CreateFolder(chain[i], failure)) {
      if (why != nullptr) *why = std::move(failure);
      return false;
    }
  }
  return true;
}

std::string DefaultLogFolder(const platform::FileSystem& files, std::string_view executablePath) {
  const std::string_view separators = files.FolderSeparators();
  const std::string_view programFolder = FolderPart(executablePath, separators);
  std::string beside(programFolder);
  beside += "logs";
  const std::optional<std::string> userData = files.UserDataFolder();
  // Where "logs" is there already, it decides; otherwise whether it can be
  // made in the program's folder.
  const bool besideExists = files.FolderExists(beside);
  const std::string decides = besideExists            ? beside
                              : programFolder.empty() ? std::string(".")
                                                      : std::string(programFolder);
  if (!userData || files.CanWriteIn(decides)) return beside + separators.front();
  std::string own = *userData;
  while (own.size() > 1 && separators.find(own.back()) != std::string_view::npos) own.pop_back();
  for (const std::string_view part : {"ostrel", "logs"}) {
    own += separators.front();
    own += part;
  }
  return own + separators.front();
}

platform::LocalDateTime NextMillisecond(platform::LocalDateTime when) {
  if (++when.Millisecond < 1000) return when;
  when.Millisecond = 0;
  if (++when.Second < 60) return when;
  when.Second = 0;
  if (++when.Minute < 60) return when;
  when.Minute = 0;
  if (++when.Hour < 24) return when;
  when.Hour = 0;
  if (++when.Day <= DaysInMonth(when.Year, when.Month)) return when;
  when.Day = 1;
  if (++when.Month <= 12) return when;
  when.Month = 1;
  ++when.Year;
  return when;
}

std::string ChooseDefaultLogFileName(platform::FileSystem& files, std::string_view executablePath,
                                     platform::LocalDateTime start, bool create) {
  const std::string folder = DefaultLogFolder(files, executablePath);
  platform::LocalDateTime when = start;
  for (int attempt = 0; attempt < kDefaultNameAttempts; ++attempt, when = NextMillisecond(when)) {
    std::string name = folder + LogFileStamp(when) + ".log";
    if (!create) {
      if (!files.FileExists(name)) return name;
      continue;
    }
    // Opening the file later fails the same way when its folder cannot be had.
    if (attempt == 0 && !EnsureFileFolder(files, name)) return name;
    try {
      files.Open(name, platform::OpenMode::CreateNewPrivate)->Close();
      return name;
    } catch (const IoError&) {
      // Taken by another instance: the next millisecond. Any other failure
      // (no right to create) comes again when the log is opened.
      if (!files.FileExists(name) && !files.FolderExists(name)) return name;
    }
  }
  // Every name tried is taken; an empty name fails to open without touching
  // any of them.
  return {};
}

}  // namespace ostrel
