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

// The local time one millisecond later, carried into the second, minute,
// hour, day, month and year as far as needed.
platform::LocalDateTime NextMillisecond(platform::LocalDateTime when);

// The default name of the output log for a start at `start`. With `create`
// the name is made the caller's own: its folder is made and the file created
// empty, and only when no file of that name exists yet, so that two
// instances started in the same millisecond cannot share (and one empty) the
// other's log; a name that is taken gives way to the next millisecond's.
// Without `create` (appending, which needs an existing file) the first name
// not taken is returned and nothing is made. A name that cannot be created
// for another reason is returned as it is, to fail when it is opened; empty
// when a thousand names in a row are taken.
std::string ChooseDefaultLogFileName(platform::FileSystem& files, std::string_view executablePath,
                                     platform::LocalDateTime start, bool create);

}  // namespace ostrel
