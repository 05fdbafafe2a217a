#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/IoError.h"
#include "platform/NativeParts.h"
#include "platform/posix/LocalEndpoint.h"

namespace ostrel::platform {
namespace {

using posix::ErrorText;
using posix::ScopedFd;

std::string Describe(std::string_view what, std::string_view path, int error) {
  return std::string(what) + " " + std::string(path) + ": " + ErrorText(error);
}

class PosixRawFile final : public RawFile {
 public:
  PosixRawFile(ScopedFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    if (!fd_.Valid()) throw IoError("file is closed: " + path_);
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.Get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        throw IoError(Describe("cannot write", path_, errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void Close() override {
    if (!fd_.Valid()) return;
    // The descriptor is gone after close(2) whatever it reports, so it is
    // never closed a second time.
    if (::close(fd_.Release()) != 0 && errno != EINTR) {
      throw IoError(Describe("cannot close", path_, errno));
    }
  }

 private:
  ScopedFd fd_;
  std::string path_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::string_view FolderSeparators() const override { return "/"; }

  bool FolderExists(std::string_view path) const override {
    struct stat status {};
    return ::stat(std::string(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

  bool FileExists(std::string_view path) const override {
    struct stat status {};
    return ::stat(std::string(path).c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
  }

  bool CreateFolder(std::string_view path) override {
    if (::mkdir(std::string(path).c_str(), 0777) == 0) return true;
    return errno == EEXIST && FolderExists(path);
  }

  std::unique_ptr<RawFile> Open(std::string_view path, OpenMode mode) override {
    const std::string name(path);
    const bool create = mode == OpenMode::Create;
    const int flags = O_WRONLY | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : O_APPEND);
    ScopedFd fd(::open(name.c_str(), flags, 0666));
    if (!fd.Valid()) {
      throw IoError(Describe(create ? "cannot create" : "cannot open for appending", name, errno));
    }
    return std::make_unique<PosixRawFile>(std::move(fd), name);
  }
};

}  // namespace

FileSystem& NativeFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace ostrel::platform
