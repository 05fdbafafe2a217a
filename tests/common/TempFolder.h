#pragma once

#include <filesystem>
#include <string>

namespace ostrel::test {

// A new, empty folder below the system's temporary folder, removed with all
// its contents when the object goes.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& Path() const { return path_; }
  // A path inside the folder, in the system's own spelling.
  std::string operator/(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// A number unique to this process, for names that parallel test programs
// must not share (ports, mutexes, windows).
int ProcessNumber();

}  // namespace ostrel::test
