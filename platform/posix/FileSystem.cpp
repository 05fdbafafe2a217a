#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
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

FailureKind KindOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FailureKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return FailureKind::AccessDenied;
    default:
      return FailureKind::Other;
  }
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

bool IsUserOrRoot(uid_t owner) {
  return owner == ::geteuid() || owner == 0;
}

// Whether a link found in a folder may be followed: one of the user's own or
// of root, or one in a folder of the user's or root's that nobody else can
// write, where nobody else can have put it. Another user's link in a shared
// folder (/tmp), or in a folder of that user's own, would let that user
// choose the file that this process, root perhaps, creates, empties or
// appends to. The kernel's protected_symlinks refuses such links only in
// sticky world-writable folders, and only where it is on.
bool MayFollow(const struct stat& link, const struct stat& folder) {
  return IsUserOrRoot(link.st_uid) ||
         (IsUserOrRoot(folder.st_uid) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

// The entry `name` of `folder` without following it; none when it is not there.
std::optional<struct stat> EntryIn(int folder, const std::string& name) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return status;
}

bool SameEntry(const std::optional<struct stat>& entry, const struct stat& before) {
  return entry && entry->st_dev == before.st_dev && entry->st_ino == before.st_ino;
}

// A link that must not be followed, or one exchanged while it was followed.
[[noreturn]] void RefuseLink(std::string_view what, std::string_view path) {
  throw IoError(std::string(what) + " " + std::string(path) +
                ": a link of another user in a folder that others can write or own");
}

// Opens `name` in `folder`, following it only when it is a link that may be
// followed. Everything else is opened with O_NOFOLLOW, so a link put in its
// place after the look fails the open; a followed link is looked at again
// afterwards, so one exchanged meanwhile is caught too. A new file gets
// `permissions` less the umask.
ScopedFd OpenEntry(int folder, const std::string& name, int flags, std::string_view what,
                   std::string_view path, mode_t permissions = 0666) {
  const std::optional<struct stat> entry = EntryIn(folder, name);
  const bool link = entry && S_ISLNK(entry->st_mode);
  if (link) {
    struct stat holder {};
    if (::fstat(folder, &holder) != 0 || !MayFollow(*entry, holder)) RefuseLink(what, path);
  }
  ScopedFd fd(::openat(folder, name.c_str(), flags | (link ? 0 : O_NOFOLLOW), permissions));
  if (fd.Valid() && link && !SameEntry(EntryIn(folder, name), *entry)) RefuseLink(what, path);
  return fd;
}

// The folder that holds the last part of `path`, reached from the root or the
// current folder one part at a time, each link on the way checked as in
// OpenEntry; `last` receives the last part ("." for a name that ends in a
// slash, which then names the folder itself). Throws IoError.
ScopedFd OpenHolder(const std::string& path, std::string& last, std::string_view what) {
  std::vector<std::string> parts;
  for (std::size_t begin = 0; begin <= path.size();) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) parts.emplace_back(path, begin, end - begin);
    begin = end + 1;
  }
  if (parts.empty() || path.back() == '/') parts.emplace_back(".");
  last = parts.back();
  parts.pop_back();
  ScopedFd folder(
      ::open(!path.empty() && path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) throw IoError(Describe(what, path, errno));
  for (const std::string& part : parts) {
    ScopedFd next = OpenEntry(folder.Get(), part, O_PATH | O_DIRECTORY | O_CLOEXEC, what, path);
    if (!next.Valid()) throw IoError(Describe(what, path, errno));
    folder = std::move(next);
  }
  return folder;
}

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

  // The folders on the way are reached as a log file's are, so that no
  // folder is made through another user's link either. A new folder is the
  // user's alone: the logs in it tell where the user went.
  bool CreateFolder(std::string_view path, Failure& why) override {
    const std::string name(path);
    std::string last;
    int error = 0;
    try {
      const ScopedFd holder = OpenHolder(name, last, "cannot create");
      if (::mkdirat(holder.Get(), last.c_str(), 0700) == 0) return true;
      error = errno;
    } catch (const IoError& refused) {
      // A folder on the way that could not be reached, or a link that may
      // not be followed: the reason without the name, which `why` has.
      std::string_view reason = refused.what();
      const std::string prefix = "cannot create " + name + ": ";
      if (reason.substr(0, prefix.size()) == prefix) reason.remove_prefix(prefix.size());
      why = Failure{FailureKind::Other, std::string(reason), name, {}};
      for (const int known : {ENOENT, ENOTDIR, EACCES, EPERM, EROFS}) {
        if (reason == ErrorText(known)) why.Kind = KindOf(known);
      }
      return false;
    }
    if (error == EEXIST && FolderExists(path)) return true;
    why = Failure{KindOf(error), ErrorText(error), name, {}};
    return false;
  }

  // As the system decides it for this process: root may write where the
  // mode bits say no, nobody where the file system is mounted read-only.
  bool CanWriteIn(std::string_view folder) const override {
    return ::faccessat(AT_FDCWD, std::string(folder).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  }

  std::optional<std::string> UserDataFolder() const override {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share";
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return std::nullopt;
    }
    return std::string(found->pw_dir) + "/.local/share";
  }

  std::unique_ptr<RawFile> Open(std::string_view path, OpenMode mode) override {
    const std::string name(path);
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a
    // reader, for ever if none comes, while the port is already open.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
      // Not O_TRUNC: the file is emptied only once it is locked (below), so
      // that a log that another instance is writing stays as it is.
      case OpenMode::Create:
        flags |= O_WRONLY | O_CREAT;
        break;
      case OpenMode::CreateNew:
      case OpenMode::CreateNewPrivate:
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        break;
      // Read access only to see whether the last line was finished.
      case OpenMode::Append:
        flags |= O_RDWR | O_APPEND;
        break;
    }
    std::string entry;
    const ScopedFd holder = OpenHolder(name, entry, Verb(mode));
    const mode_t permissions = mode == OpenMode::CreateNewPrivate ? 0600 : 0666;
    ScopedFd fd = OpenEntry(holder.Get(), entry, flags, Verb(mode), name, permissions);
    bool readable = mode == OpenMode::Append;
    if (!fd.Valid() && readable && errno == EACCES) {
      // A file that may be written but not read is appended to all the same.
      readable = false;
      fd = OpenEntry(holder.Get(), entry, (flags & ~O_RDWR) | O_WRONLY, Verb(mode), name);
    }
    if (!fd.Valid()) throw IoError(Describe(Verb(mode), name, errno));

    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) throw IoError(Describe(Verb(mode), name, errno));
    if (!S_ISREG(status.st_mode)) {
      throw IoError(std::string(Verb(mode)) + " " + name + ": not a regular file");
    }
    const int statusFlags = ::fcntl(fd.Get(), F_GETFL);
    if (statusFlags >= 0) ::fcntl(fd.Get(), F_SETFL, statusFlags & ~O_NONBLOCK);

    // One writer per log, as the share mode has it on Windows: two instances
    // given the same name would otherwise each write over the other's lines.
    // The lock belongs to this open file description and goes with it, also
    // when the process is killed.
    int locked;
    do {
      locked = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
      throw IoError(std::string(Verb(mode)) + " " + name + ": in use by another writer");
    }
    // Any other failure is a file system that cannot lock (some network
    // shares); the log is written all the same.
    if (mode == OpenMode::Create && ::ftruncate(fd.Get(), 0) != 0) {
      throw IoError(Describe(Verb(mode), name, errno));
    }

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
