#include "platform/posix/LocalEndpoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace ostrel::platform::posix {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// Serialises the take-over of socket files left behind (see NamedSocket::Bind).
constexpr char kLockFileName[] = ".lock";

// Whether the open folder is the user's own, a directory, and closed to
// group and others. The descriptor was opened without following a link, so
// this is the folder that every later call works in, whatever happens to
// its path meanwhile.
bool IsPrivateFolder(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & 077) == 0;
}

ScopedFd OpenFolderAt(int base, const char* name) {
  return ScopedFd(::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder `name` in `base`, made private when missing; empty when it
// exists and is not private.
ScopedFd PrivateFolderIn(int base, const std::string& name) {
  if (::mkdirat(base, name.c_str(), 0700) != 0 && errno != EEXIST) return ScopedFd();
  ScopedFd folder = OpenFolderAt(base, name.c_str());
  if (!folder.Valid() || !IsPrivateFolder(folder.Get())) return ScopedFd();
  return folder;
}

// Whether the open folder may hold the user's private folder: a folder in
// which nobody else can rename or remove what is the user's. That is one of
// the user's own or of root, which others either cannot write or whose
// sticky bit keeps them to their own entries (/tmp). The owner of any other
// folder could move the private folder away and put one of its own in its
// place at any time.
bool MayHoldPrivateFolder(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) &&
         (status.st_uid == ::geteuid() || status.st_uid == 0) &&
         ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0);
}

// Whether the open folder is the user's own and nobody else can write it.
bool IsOwnFolder(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file `fileName` in `folder`, not following a link; none when it is not there.
std::optional<struct stat> StatIn(int folder, const std::string& fileName) {
  struct stat status {};
  if (::fstatat(folder, fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return status;
}

ScopedFd ProbeSocket() {
  return ScopedFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

// The folder's lock, held while the descriptor stays open; empty on failure.
ScopedFd LockFolder(int folder) {
  ScopedFd lock(::openat(folder, kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.Valid()) return lock;
  int result;
  do {
    result = ::flock(lock.Get(), LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) lock.Reset();
  return lock;
}

}  // namespace

std::optional<std::string> FileNameOf(std::string_view objectName) {
  if (objectName.empty() || objectName.find('\0') != std::string_view::npos) return std::nullopt;
  std::string fileName;
  for (std::size_t i = 0; i < objectName.size(); ++i) {
    const char c = objectName[i];
    if (c == '%' || c == '/' || (c == '.' && i == 0)) {
      const auto byte = static_cast<unsigned char>(c);
      fileName += '%';
      fileName += kHexDigits[byte >> 4];
      fileName += kHexDigits[byte & 0xF];
    } else {
      fileName += c;
    }
  }
  if (fileName.size() > NAME_MAX) return std::nullopt;
  return fileName;
}

std::optional<std::string> ObjectNameOf(std::string_view fileName) {
  std::string name;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    if (fileName[i] != '%') {
      name += fileName[i];
      continue;
    }
    if (i + 2 >= fileName.size()) return std::nullopt;
    const int high = HexValue(fileName[i + 1]);
    const int low = HexValue(fileName[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Only the one spelling that FileNameOf gives counts.
  if (FileNameOf(name) != fileName) return std::nullopt;
  return name;
}

ObjectPlaces ObjectPlaces::OfUser() {
  ObjectPlaces places{"/tmp", std::nullopt};
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    places.Home = found->pw_dir;
  }
  return places;
}

std::optional<ObjectFolder> ObjectFolder::Open() {
  return Open(ObjectPlaces::OfUser());
}

std::optional<ObjectFolder> ObjectFolder::Open(const ObjectPlaces& places) {
  // The temporary folder is shared; only the folder made in it must be ours.
  const std::string& temporary = places.Temporary;
  const std::string name = "ostrel-" + std::to_string(::geteuid());
  ScopedFd base(::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base.Valid() && !MayHoldPrivateFolder(base.Get())) base.Reset();
  if (base.Valid()) {
    ScopedFd folder = OpenFolderAt(base.Get(), name.c_str());
    if (folder.Valid() && IsPrivateFolder(folder.Get())) {
      return ObjectFolder(std::move(folder), temporary + "/" + name);
    }
  }
  // Another user made that name first (or the temporary folder is no place
  // for it): nothing of theirs is used or changed, and the objects go below
  // the home folder, which nobody else can write. Once there they stay there
  // while the folder in the temporary folder is missing, so an instance that
  // started while another user held the name is still found by -quit after
  // that user removed it.
  const std::optional<std::string>& home = places.Home;
  ScopedFd homeFolder;
  if (home) homeFolder.Reset(::open(home->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (homeFolder.Valid() && !IsOwnFolder(homeFolder.Get())) homeFolder.Reset();
  const auto cacheFolder = [&] {
    ScopedFd cache;
    if (homeFolder.Valid()) cache = OpenFolderAt(homeFolder.Get(), ".cache");
    if (cache.Valid() && !IsOwnFolder(cache.Get())) cache.Reset();
    return cache;
  };
  if (const ScopedFd cache = cacheFolder(); cache.Valid()) {
    ScopedFd folder = OpenFolderAt(cache.Get(), "ostrel");
    if (folder.Valid() && IsPrivateFolder(folder.Get())) {
      return ObjectFolder(std::move(folder), *home + "/.cache/ostrel");
    }
  }
  if (base.Valid()) {
    ScopedFd folder = PrivateFolderIn(base.Get(), name);
    if (folder.Valid()) return ObjectFolder(std::move(folder), temporary + "/" + name);
  }
  if (!homeFolder.Valid()) return std::nullopt;
  if (::mkdirat(homeFolder.Get(), ".cache", 0700) != 0 && errno != EEXIST) return std::nullopt;
  const ScopedFd cache = cacheFolder();
  if (!cache.Valid()) return std::nullopt;
  ScopedFd folder = PrivateFolderIn(cache.Get(), "ostrel");
  if (!folder.Valid()) return std::nullopt;
  return ObjectFolder(std::move(folder), *home + "/.cache/ostrel");
}

std::optional<SocketAddress> ObjectFolder::AddressOf(std::string_view fileName) const {
  // The path through this process's descriptor of the folder: short whatever
  // the folder's own path, and always the folder that was checked.
  const std::string path =
      "/proc/self/fd/" + std::to_string(fd_.Get()) + "/" + std::string(fileName);
  SocketAddress result;
  if (fileName.empty() || path.size() >= sizeof result.Address.sun_path) return std::nullopt;
  result.Address.sun_family = AF_UNIX;
  std::memcpy(result.Address.sun_path, path.c_str(), path.size() + 1);
  result.Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return result;
}

std::map<std::uint64_t, std::string> ObjectFolder::BoundSockets() const {
  std::map<std::uint64_t, std::string> sockets;
  ScopedFd listed = OpenFolderAt(fd_.Get(), ".");
  if (!listed.Valid()) return sockets;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listed.Get()), ::closedir);
  if (!folder) return sockets;
  listed.Release();
  while (const dirent* entry = ::readdir(folder.get())) {
    if (entry->d_name[0] == '.') continue;
    const auto status = StatIn(fd_.Get(), entry->d_name);
    if (!status || !S_ISSOCK(status->st_mode) || status->st_uid != ::geteuid() ||
        !IsBound(entry->d_name)) {
      continue;
    }
    sockets.emplace(static_cast<std::uint64_t>(status->st_ino), entry->d_name);
  }
  return sockets;
}

bool ObjectFolder::IsBound(std::string_view fileName) const {
  const auto address = AddressOf(fileName);
  const ScopedFd probe = ProbeSocket();
  if (!address || !probe.Valid()) return false;
  // Connecting reaches any bound socket (a stream socket refuses the wrong
  // type, which still proves it bound); only a file that nobody is bound to
  // any more refuses the connection.
  int result;
  do {
    result = ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address->Address),
                       address->Length);
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno != ECONNREFUSED;
}

std::optional<NamedSocket> NamedSocket::Bind(ScopedFd socket, std::string_view name) {
  const auto fileName = FileNameOf(name);
  if (!fileName || !socket.Valid()) return std::nullopt;
  auto folder = ObjectFolder::Open();
  if (!folder) return std::nullopt;
  const auto address = folder->AddressOf(*fileName);
  if (!address) return std::nullopt;
  const auto* raw = reinterpret_cast<const sockaddr*>(&address->Address);

  // A socket file stays when its process is killed, and binding to it fails.
  // Such a file is removed and the name bound anew, under the folder's lock:
  // otherwise two processes could both find the same file stale, and the
  // second would remove the socket that the first had just bound. A file is
  // removed only while it is provably stale (under the lock nobody else
  // removes or replaces it, and a bind without the lock cannot take a name
  // whose file exists), and an owner removes only its own file (see the
  // destructor), so a live socket's file is never removed by anybody else.
  ScopedFd lock;
  if (::bind(socket.Get(), raw, address->Length) != 0) {
    if (errno != EADDRINUSE) return std::nullopt;
    lock = LockFolder(folder->Fd());
    if (!lock.Valid()) return std::nullopt;
    const auto status = StatIn(folder->Fd(), *fileName);
    if (!status || !S_ISSOCK(status->st_mode) || status->st_uid != ::geteuid() ||
        folder->IsBound(*fileName)) {
      return std::nullopt;
    }
    if (::unlinkat(folder->Fd(), fileName->c_str(), 0) != 0) return std::nullopt;
    if (::bind(socket.Get(), raw, address->Length) != 0) return std::nullopt;
  }
  const auto bound = StatIn(folder->Fd(), *fileName);
  if (!bound) return std::nullopt;
  return NamedSocket(std::move(socket), std::move(*folder), *fileName,
                     static_cast<std::uint64_t>(bound->st_ino));
}

NamedSocket::~NamedSocket() {
  if (!socket_.Valid()) return;
  // Removed before the socket is closed: while it is bound, the file is ours.
  const auto status = StatIn(folder_.Fd(), fileName_);
  if (status && static_cast<std::uint64_t>(status->st_ino) == inode_) {
    ::unlinkat(folder_.Fd(), fileName_.c_str(), 0);
  }
}

// A lock file's lock is an open file description lock (F_OFD_SETLK): it
// belongs to the descriptor, so two handles of one process exclude each other
// as two processes do, it dies with its process however the process ends,
// and F_OFD_GETLK tells whether it is held without taking it, so testing a
// name never disturbs a holder that is just taking it.
//
// The holder removes the file on its way out while it still holds the lock.
// A process that opened the file just before that may then take the lock on
// a file that is gone; comparing the locked file with the one the name leads
// to catches it, and the name is tried again. A file left by a killed
// process holds no lock and is simply taken.
std::optional<NamedLock> NamedLock::Take(std::string_view name, Outcome& outcome) {
  outcome = Outcome::Failed;
  const auto fileName = FileNameOf(name);
  if (!fileName) return std::nullopt;
  auto folder = ObjectFolder::Open();
  if (!folder) return std::nullopt;
  for (int attempt = 0; attempt < 16; ++attempt) {
    ScopedFd file(::openat(folder->Fd(), fileName->c_str(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat opened {};
    if (!file.Valid() || ::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid()) {
      return std::nullopt;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(file.Get(), F_OFD_SETLK, &whole) != 0) {
      if (errno == EAGAIN || errno == EACCES) outcome = Outcome::HeldElsewhere;
      return std::nullopt;
    }
    const auto named = StatIn(folder->Fd(), *fileName);
    if (named && SameFile(*named, opened)) {
      outcome = Outcome::Taken;
      return NamedLock(std::move(file), std::move(*folder), *fileName);
    }
  }
  return std::nullopt;
}

bool NamedLock::IsHeld(std::string_view name) {
  const auto fileName = FileNameOf(name);
  if (!fileName) return false;
  const auto folder = ObjectFolder::Open();
  if (!folder) return false;
  const ScopedFd file(
      ::openat(folder->Fd(), fileName->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (!file.Valid() || ::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_uid != ::geteuid()) {
    return false;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(file.Get(), F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
}

NamedLock::~NamedLock() {
  if (!file_.Valid()) return;
  ::unlinkat(folder_.Fd(), fileName_.c_str(), 0);
}

}  // namespace ostrel::platform::posix
