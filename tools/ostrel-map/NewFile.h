#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace ostrel::map {

// A file that this run made, for writing. It is made only where nothing of
// its name is there yet: an existing file, and a link of any kind (even one
// that points nowhere), make Create fail with std::errc::file_exists, and a
// link is never followed. So a name in a folder that others may write to
// can never be turned into a way to write over one of their choosing.
//
// The one system-specific part of the tool: NewFilePosix.cpp opens with
// O_CREAT | O_EXCL | O_NOFOLLOW, NewFileWin32.cpp with CREATE_NEW on the
// reparse point itself.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile() { Close(); }
  NewFile(NewFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  NewFile& operator=(NewFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // The new, empty file at `path`; not open when `error` is set.
  static NewFile Create(const std::filesystem::path& path, std::error_code& error);
  // A new folder at `path` that only this user may open (0700), made only
  // where nothing of its name is there (std::errc::file_exists otherwise).
  static void CreatePrivateFolder(const std::filesystem::path& path, std::error_code& error);

  bool IsOpen() const { return handle_ != kNone; }
  // All of the bytes, or false.
  bool Write(const char* data, std::size_t size);
  // False when the system reports a fault on closing (data not written).
  bool Close();

 private:
  // A descriptor, or a HANDLE as a number.
  static constexpr std::intptr_t kNone = -1;
  explicit NewFile(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_ = kNone;
};

}  // namespace ostrel::map
