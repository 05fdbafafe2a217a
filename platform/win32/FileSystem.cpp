#include <windows.h>

#include <string>

#include "common/IoError.h"
#include "platform/NativeParts.h"
#include "platform/win32/SystemError.h"

namespace ostrel::platform {
namespace {

using win32::ErrorText;
using win32::ScopedHandle;

std::string Describe(std::string_view what, std::string_view path, DWORD error) {
  return std::string(what) + " " + std::string(path) + ": " + ErrorText(error);
}

class Win32RawFile final : public RawFile {
 public:
  Win32RawFile(ScopedHandle file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    if (!file_.Valid()) throw IoError("file is closed: " + path_);
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!::WriteFile(file_.Get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
        throw IoError(Describe("cannot write", path_, ::GetLastError()));
      }
      bytes.remove_prefix(written);
    }
  }

  void Close() override {
    if (!file_.Valid()) return;
    if (!::CloseHandle(file_.Release())) {
      throw IoError(Describe("cannot close", path_, ::GetLastError()));
    }
  }

 private:
  ScopedHandle file_;
  std::string path_;
};

class Win32FileSystem final : public FileSystem {
 public:
  std::string_view FolderSeparators() const override { return "\\:"; }

  bool FolderExists(std::string_view path) const override {
    const DWORD attributes = ::GetFileAttributesA(std::string(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool FileExists(std::string_view path) const override {
    const DWORD attributes = ::GetFileAttributesA(std::string(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  bool CreateFolder(std::string_view path) override {
    return ::CreateDirectoryA(std::string(path).c_str(), nullptr) || FolderExists(path);
  }

  std::unique_ptr<RawFile> Open(std::string_view path, OpenMode mode) override {
    const std::string name(path);
    const bool create = mode == OpenMode::Create;
    // Others may read the log while it is written, so a user can watch it.
    ScopedHandle file(::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!file.Valid()) {
      throw IoError(
          Describe(create ? "cannot create" : "cannot open for appending", name, ::GetLastError()));
    }
    if (!create) {
      LARGE_INTEGER none{};
      if (!::SetFilePointerEx(file.Get(), none, nullptr, FILE_END)) {
        throw IoError(Describe("cannot open for appending", name, ::GetLastError()));
      }
    }
    return std::make_unique<Win32RawFile>(std::move(file), name);
  }
};

}  // namespace

FileSystem& NativeFileSystem() {
  static Win32FileSystem files;
  return files;
}

}  // namespace ostrel::platform
