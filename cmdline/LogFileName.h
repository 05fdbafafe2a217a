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

// Makes sure that the folder of a file name exists, creating it with every
// missing parent, each the user's alone (FileSystem::CreateFolder). True when the name has no
// folder part or its folder exists afterwards; a relative folder is taken relative to the current
// folder. When false, `why` (where given) says which folder could not be made and why.
bool EnsureFileFolder(platform::FileSystem& files, std::string_view fileName,
                      platform::Failure* why = nullptr);

// The folder of the default output log, ending in a separator: "logs" in the
// executable's folder, unless this process cannot write there and the system
// has a folder of the user's own for program data (an installed program on
// Linux); then "ostrel/logs" in that folder.
std::string DefaultLogFolder(const platform::FileSystem& files, std::string_view executablePath);

// The local time one millisecond later, carried into the second, minute,
// hour, day, month and year as far as needed.
platform::LocalDateTime NextMillisecond(platform::LocalDateTime when);

// The default name of the output log for a start at `start`, in
// DefaultLogFolder. With `create` the name is made the caller's own: its
// folder is made and the file created empty, for the user's eyes alone
// (OpenMode::CreateNewPrivate), and only when no file of that name exists
// yet, so that two instances started in the same millisecond cannot share
// (and one empty) the other's log; a name that is taken gives way to the
// next millisecond's. Without `create` (appending, which needs an existing
// file) the first name not taken is returned and nothing is made. A name
// that cannot be created for another reason is returned as it is, to fail
// when it is opened; empty when a thousand names in a row are taken.
std::string ChooseDefaultLogFileName(platform::FileSystem& files, std::string_view executablePath,
                                     platform::LocalDateTime start, bool create);

}  // namespace ostrel
