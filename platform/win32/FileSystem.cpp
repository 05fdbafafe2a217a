#include <windows.h>

#include <string>
#include <vector>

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

std::string_view Verb(OpenMode mode) {
  return mode == OpenMode::Append ? "cannot open for appending" : "cannot create";
}

class Win32RawFile final : public RawFile {
 public:
  Win32RawFile(ScopedHandle file, std::string path, bool endsMidLine)
      : file_(std::move(file)), path_(std::move(path)), endsMidLine_(endsMidLine) {}

  void Write(std::string_view bytes) override {
    if (!file_.Valid()) throw IoError("file is closed: " + path_);
    if (bytes.empty()) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::size_t rest = bytes.size() - done;
      const DWORD chunk = rest > 0x40000000 ? 0x40000000 : static_cast<DWORD>(rest);
      DWORD written = 0;
      const BOOL ok = ::WriteFile(file_.Get(), bytes.data() + done, chunk, &written, nullptr);
      done += written;
      if (!ok || written == 0) {
        const DWORD error = ::GetLastError();
        CutBack(done);
        throw IoError(Describe("cannot write", path_, error));
      }
    }
    endsMidLine_ = bytes.back() != '\n';
  }

  bool EndsMidLine() const override { return endsMidLine_; }

  void Close() override {
    if (!file_.Valid()) return;
    if (!::CloseHandle(file_.Release())) {
      throw IoError(Describe("cannot close", path_, ::GetLastError()));
    }
  }

 private:
  // A full disk may let a write through part way; the file pointer stands
  // right after that part, so the write began `written` bytes before it.
  void CutBack(std::size_t written) {
    if (written == 0) return;
    LARGE_INTEGER none{};
    LARGE_INTEGER end{};
    bool cut = ::SetFilePointerEx(file_.Get(), none, &end, FILE_CURRENT) != 0;
    if (cut) {
      LARGE_INTEGER begin{};
      begin.QuadPart = end.QuadPart - static_cast<LONGLONG>(written);
      cut = begin.QuadPart >= 0 && ::SetFilePointerEx(file_.Get(), begin, nullptr, FILE_BEGIN) &&
            ::SetEndOfFile(file_.Get());
    }
    if (!cut) endsMidLine_ = true;
  }

  ScopedHandle file_;
  std::string path_;
  bool endsMidLine_;
};

// The full name of a file that may not exist yet, with the current folder,
// "." and ".." resolved, in capitals: names differing in case are one file.
std::string FullName(std::string_view path) {
  const std::string name(path);
  std::vector<char> full(MAX_PATH);
  DWORD length =
      ::GetFullPathNameA(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length + 1);
    length =
        ::GetFullPathNameA(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  std::string result =
      length == 0 || length >= full.size() ? name : std::string(full.data(), length);
  if (!result.empty()) ::CharUpperBuffA(result.data(), static_cast<DWORD>(result.size()));
  return result;
}

// The volume and index of an existing file or folder.
bool FileIdentity(std::string_view path, BY_HANDLE_FILE_INFORMATION& information) {
  ScopedHandle file(::CreateFileA(std::string(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.Valid() && ::GetFileInformationByHandle(file.Get(), &information);
}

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

  bool SameFile(std::string_view first, std::string_view second) const override {
    BY_HANDLE_FILE_INFORMATION one{};
    BY_HANDLE_FILE_INFORMATION other{};
    const bool firstExists = FileIdentity(first, one);
    const bool secondExists = FileIdentity(second, other);
    // Links, short names and every spelling of a path meet in the file index.
    if (firstExists && secondExists) {
      return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
             one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
    }
    if (firstExists != secondExists) return false;
    return FullName(first) == FullName(second);
  }

  bool CreateFolder(std::string_view path, Failure& why) override {
    if (::CreateDirectoryA(std::string(path).c_str(), nullptr)) return true;
    const DWORD error = ::GetLastError();
    if (FolderExists(path)) return true;
    why = Failure{win32::KindOf(error), ErrorText(error), std::string(path), {}};
    return false;
  }

  std::unique_ptr<RawFile> Open(std::string_view path, OpenMode mode) override {
    const std::string name(path);
    DWORD disposition = CREATE_ALWAYS;
    if (mode == OpenMode::CreateNew || mode == OpenMode::CreateNewPrivate) disposition = CREATE_NEW;
    if (mode == OpenMode::Append) disposition = OPEN_EXISTING;
    // Read access only to see whether the last line was finished. Others may
    // read the log while it is written, so a user can watch it.
    bool readable = mode == OpenMode::Append;
    auto open = [&](DWORD access) {
      return ScopedHandle(::CreateFileA(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    ScopedHandle file = open(readable ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE);
    if (!file.Valid() && readable && ::GetLastError() == ERROR_ACCESS_DENIED) {
      // A file that may be written but not read is appended to all the same.
      readable = false;
      file = open(GENERIC_WRITE);
    }
    if (!file.Valid()) throw IoError(Describe(Verb(mode), name, ::GetLastError()));
    // A pipe or a device (CON, NUL, COM1) is no log file.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
      throw IoError(std::string(Verb(mode)) + " " + name + ": not a regular file");
    }

    bool endsMidLine = false;
    if (mode == OpenMode::Append) {
      LARGE_INTEGER size{};
      if (readable && ::GetFileSizeEx(file.Get(), &size) && size.QuadPart > 0) {
        LARGE_INTEGER last{};
        last.QuadPart = size.QuadPart - 1;
        char byte = '\n';
        DWORD read = 0;
        if (::SetFilePointerEx(file.Get(), last, nullptr, FILE_BEGIN) &&
            ::ReadFile(file.Get(), &byte, 1, &read, nullptr) && read == 1) {
          endsMidLine = byte != '\n';
        }
      }
      LARGE_INTEGER none{};
      if (!::SetFilePointerEx(file.Get(), none, nullptr, FILE_END)) {
        throw IoError(Describe(Verb(mode), name, ::GetLastError()));
      }
    }
    return std::make_unique<Win32RawFile>(std::move(file), name, endsMidLine);
  }
};

}  // namespace

FileSystem& NativeFileSystem() {
  static Win32FileSystem files;
  return files;
}

}  // namespace ostrel::platform
