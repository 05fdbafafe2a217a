#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/IoError.h"
#include "platform/NativeParts.h"
#include "platform/posix/SystemError.h"

namespace ostrel::platform {
namespace {

using posix::ErrorText;
using posix::ScopedFd;

std::string Describe(std::string_view what, std::string_view path, int error) {
  return std::string(what) + " " + std::string(path) + ": " + ErrorText(error);
}

std::string_view Verb(OpenMode mode) {
  return mode == OpenMode::Append ? "cannot open for appending" : "cannot create";
}

class PosixRawFile final : public RawFile {
 public:
  PosixRawFile(ScopedFd fd, std::string path, bool endsMidLine)
      : fd_(std::move(fd)), path_(std::move(path)), endsMidLine_(endsMidLine) {}

  void Write(std::string_view bytes) override {
    if (!fd_.Valid()) throw IoError("file is closed: " + path_);
    if (bytes.empty()) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written = ::write(fd_.Get(), bytes.data() + done, bytes.size() - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        CutBack(done);
        throw IoError(Describe("cannot write", path_, error));
      }
      done += static_cast<std::size_t>(written);
    }
    endsMidLine_ = bytes.back() != '\n';
  }

  bool EndsMidLine() const override { return endsMidLine_; }

  void Close() override {
    if (!fd_.Valid()) return;
    // The descriptor is gone after close(2) whatever it reports, so it is
    // never closed a second time.
    if (::close(fd_.Release()) != 0 && errno != EINTR) {
      throw IoError(Describe("cannot close", path_, errno));
    }
  }

 private:
  // A full disk lets a write through part way. The file offset stands right
  // after the part that went out (appends move it to the new end), so the
  // write began `written` bytes before it.
  void CutBack(std::size_t written) {
    if (written == 0) return;
    const off_t end = ::lseek(fd_.Get(), 0, SEEK_CUR);
    const off_t begin = end - static_cast<off_t>(written);
    // The offset goes back too: a file created without O_APPEND would
    // otherwise go on behind a hole.
    if (end < 0 || begin < 0 || ::ftruncate(fd_.Get(), begin) != 0 ||
        ::lseek(fd_.Get(), begin, SEEK_SET) < 0) {
      endsMidLine_ = true;
    }
  }

  ScopedFd fd_;
  std::string path_;
  bool endsMidLine_;
};

// "/a/./b/../c" -> "/a/c" for an absolute name, without asking the system.
std::string LexicallyNormal(std::string_view absolute) {
  std::vector<std::string_view> parts;
  for (std::size_t begin = 0; begin < absolute.size();) {
    std::size_t end = absolute.find('/', begin);
    if (end == std::string_view::npos) end = absolute.size();
    const std::string_view part = absolute.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  std::string normal;
  for (const std::string_view part : parts) {
    normal += '/';
    normal += part;
  }
  return normal.empty() ? "/" : normal;
}

// The name of a file that may not exist yet, with the current folder, ".",
// ".." and the links of its folder resolved. Plain C library calls: the
// check runs once at start-up and is not worth paging in a file system
// library for the rest of the run.
std::string FullName(std::string_view path) {
  std::string name(path);
  if (name.empty() || name.front() != '/') {
    const std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
    name = std::string(current ? current.get() : "") + "/" + name;
  }
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
  const std::string_view file = std::string_view(name).substr(slash + 1);
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                         &std::free);
  if (!real) return LexicallyNormal(name);
  std::string full(real.get());
  if (full.back() != '/') full += '/';
  return LexicallyNormal(full.append(file));
}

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

  bool SameFile(std::string_view first, std::string_view second) const override {
    struct stat one {};
    struct stat other {};
    const bool firstExists = ::stat(std::string(first).c_str(), &one) == 0;
    const bool secondExists = ::stat(std::string(second).c_str(), &other) == 0;
    // Links, hard links and every spelling of a path meet in the inode.
    if (firstExists && secondExists)
      return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
    if (firstExists != secondExists) return false;
    return FullName(first) == FullName(second);
  }

  bool CreateFolder(std::string_view path) override {
    if (::mkdir(std::string(path).c_str(), 0777) == 0) return true;
    return errno == EEXIST && FolderExists(path);
  }

  std::unique_ptr<RawFile> Open(std::string_view path, OpenMode mode) override {
    const std::string name(path);
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a
    // reader, for ever if none comes, while the port is already open.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
      case OpenMode::Create:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
      case OpenMode::CreateNew:
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        break;
      // Read access only to see whether the last line was finished.
      case OpenMode::Append:
        flags |= O_RDWR | O_APPEND;
        break;
    }
    ScopedFd fd(::open(name.c_str(), flags, 0666));
    bool readable = mode == OpenMode::Append;
    if (!fd.Valid() && readable && errno == EACCES) {
      // A file that may be written but not read is appended to all the same.
      readable = false;
      fd.Reset(::open(name.c_str(), (flags & ~O_RDWR) | O_WRONLY, 0666));
    }
    if (!fd.Valid()) throw IoError(Describe(Verb(mode), name, errno));

    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) throw IoError(Describe(Verb(mode), name, errno));
    if (!S_ISREG(status.st_mode)) {
      throw IoError(std::string(Verb(mode)) + " " + name + ": not a regular file");
    }
    const int statusFlags = ::fcntl(fd.Get(), F_GETFL);
    if (statusFlags >= 0) ::fcntl(fd.Get(), F_SETFL, statusFlags & ~O_NONBLOCK);

    bool endsMidLine = false;
    if (readable && status.st_size > 0) {
      char last = '\n';
      if (::pread(fd.Get(), &last, 1, status.st_size - 1) == 1) endsMidLine = last != '\n';
    }
    return std::make_unique<PosixRawFile>(std::move(fd), name, endsMidLine);
  }
};

}  // namespace

FileSystem& NativeFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace ostrel::platform
