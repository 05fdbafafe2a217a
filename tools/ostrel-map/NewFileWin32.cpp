#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

#include "NewFile.h"

namespace ostrel::map {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

NewFile NewFile::Create(const std::filesystem::path& path, std::error_code& error) {
  // CREATE_NEW fails on any name that is there; FILE_FLAG_OPEN_REPARSE_POINT
  // keeps a symbolic link or junction from being followed to make its target.
  // Shared for writing: SQLite opens a GeoPackage's part file again by its
  // name while this handle is still open, and would get it read-only
  // otherwise.
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
      error = std::make_error_code(std::errc::file_exists);
    } else {
      error = std::error_code(static_cast<int>(code), std::system_category());
    }
    return NewFile();
  }
  error.clear();
  return NewFile(reinterpret_cast<std::intptr_t>(handle));
}

void NewFile::CreatePrivateFolder(const std::filesystem::path& path, std::error_code& error) {
  // The folder takes the access rules of the one it is made in; CreateDirectory
  // fails on any name that is there, a reparse point included.
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    const DWORD code = GetLastError();
    error = code == ERROR_ALREADY_EXISTS
                ? std::make_error_code(std::errc::file_exists)
                : std::error_code(static_cast<int>(code), std::system_category());
    return;
  }
  error.clear();
}

bool NewFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), data, part, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool NewFile::Close() {
  if (handle_ == kNone) return true;
  const HANDLE handle = AsHandle(handle_);
  handle_ = kNone;
  return CloseHandle(handle) != 0;
}

}  // namespace ostrel::map
