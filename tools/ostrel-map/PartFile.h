#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <vector>

#include "NewFile.h"

namespace ostrel::map {

// The file an output is written to until the run has succeeded: beside the
// output, under a name nobody can foresee ("map.html.3f9c07d2e41a.part"),
// made new so that no file or link already there is ever opened. Another
// user who may write to the folder can neither have the output written
// through a link he put there, nor learn the name in time to put one.
// Commit puts it in the output's place; otherwise it is removed when it
// goes, so a failed run leaves no temporary behind.
class PartFile {
 public:
  // Where the random part of the name comes from; the system's random
  // device unless a test says otherwise.
  using RandomSource = std::function<std::uint64_t()>;

  // Where the temporary is made: beside the target, or (for a file that a
  // library writes by its name and puts side files beside, as SQLite its
  // journal) in a private folder of the run beside the target,
  // "drive.gpkg.3f9c07d2e41a.part/drive.gpkg", that no other user can
  // open, so that nobody can put a file where the library looks for one.
  enum class Place { Beside, PrivateFolder };

  // A new temporary for `target`. A name that is taken is followed by
  // another; `error` is set when none could be made.
  static std::unique_ptr<PartFile> Create(const std::filesystem::path& target,
                                          std::error_code& error, RandomSource random = {},
                                          Place place = Place::Beside);
  // Only Create makes one.
  class Key {
    friend class PartFile;
    Key() = default;
  };
  PartFile(Key, std::filesystem::path target, std::filesystem::path path, NewFile file,
           std::filesystem::path folder = {});
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  std::ostream& Stream() { return stream_; }
  const std::filesystem::path& Path() const { return path_; }

  // Writes what is left and closes; false when any of it could not be written.
  bool Close();
  // Renames the closed file over the target (and removes its folder).
  void Commit(std::error_code& error);

 private:
  // The stream's bytes go to the new file in large pieces.
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(NewFile& file);
    bool Failed() const { return failed_; }

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    bool Drain();
    NewFile& file_;
    std::vector<char> bytes_;
    bool failed_ = false;
  };

  std::filesystem::path target_, path_;
  std::filesystem::path folder_;  // the private folder, when the file is in one
  NewFile file_;
  Buffer buffer_;
  std::ostream stream_;
  bool committed_ = false;
};

}  // namespace ostrel::map
