#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Files.h"

namespace ostrel {

// The number in decimal, with "0" put in front until it has at least
// `minimumWidth` characters; a longer text is not shortened.
std::string ZeroPad(std::int64_t number, int minimumWidth);

// Day, month, year, "_", hour, minute, second, millisecond of the given time,
// each zero-padded (31032009_142530123).
std::string LogFileStamp(const platform::LocalDateTime& when);

// The same for the current local time, read once.
std::string LogFileStamp(const platform::Clock& clock);

// The part of a path up to and including its last folder separator; empty
// when the path has none.
std::string_view FolderPart(std::string_view path, std::string_view folderSeparators);

// The output log's name when none is given: the executable's folder, then
// "logs", the folder delimiter (the first of the separators), the stamp and
// ".log".
std::string DefaultLogFileName(std::string_view executablePath, std::string_view folderSeparators,
                               std::string_view stamp);

// Makes sure that the folder of a file name exists, creating it with every
// missing parent. True when the name has no folder part or its folder exists
// afterwards; a relative folder is taken relative to the current folder.
bool EnsureFileFolder(platform::FileSystem& files, std::string_view fileName);

}  // namespace ostrel
