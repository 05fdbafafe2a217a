#pragma once

// The user's named instance objects: lock files and socket files in a folder
// that only the user can enter.
//
// Windows keeps named mutexes and windows per session, so another user can
// neither take a name first nor reach the object behind it. The folder gives
// the same scope here, and it depends on the user alone, never on the
// environment: -quit run through su, sudo -u, cron or a service finds the
// instance that a login shell started, and the other way round. It is
// "ostrel-<uid>" in /tmp when that folder keeps others from moving it (one
// of root's or the user's, sticky if others can write it), else
// ".cache/ostrel" in the home folder that the user database names, which is
// also kept while there is none in /tmp. A folder that is not a directory
// owned by the user without access for group and others (a link, or one
// that another user made first) is never used nor changed: the next place is
// tried, so another user taking the name in /tmp first keeps no instance
// from starting. When none is safe, every named object is refused: not
// starting beats running where others could stop or impersonate the
// instance.
//
// Neither $XDG_RUNTIME_DIR nor $TMPDIR nor $HOME is asked: each differs
// between a login shell and a program started for the same user elsewhere,
// and the runtime folder comes and goes with the user's sessions, taking an
// instance's objects with it.

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/SystemError.h"

namespace ostrel::platform::posix {

// The file name that stands for an object name: the name itself, with "%",
// "/" and a leading "." written as "%" and two hex digits, so that every name
// is one file of the folder and none is hidden or the folder's own. None for
// names that no object can have: empty ones, ones with a NUL (a C string
// would name another object), and ones too long for a file name.
std::optional<std::string> FileNameOf(std::string_view objectName);

// The object name that a file name stands for; none when it is no such file
// name.
std::optional<std::string> ObjectNameOf(std::string_view fileName);

struct SocketAddress {
  sockaddr_un Address{};
  socklen_t Length = 0;
};

// The two places that may hold the user's folder of named objects.
struct ObjectPlaces {
  std::string Temporary;            // the shared temporary folder
  std::optional<std::string> Home;  // the user's home folder; none when unknown

  // /tmp and the home folder of the user database's entry of the user.
  static ObjectPlaces OfUser();
};

// The calling user's folder of named objects, held open.
class ObjectFolder {
 public:
  // Opens the first safe folder of those above, making it when it is
  // missing; none when there is no safe folder (see the top of this file).
  static std::optional<ObjectFolder> Open();

  // The same in the given places.
  static std::optional<ObjectFolder> Open(const ObjectPlaces& places);

  int Fd() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }

  // The address of the socket file `fileName` in this folder; none when it
  // does not fit into an address.
  std::optional<SocketAddress> AddressOf(std::string_view fileName) const;

  // The file names of the user's socket files in the folder that a socket is
  // bound to, by inode number; files left behind by a process that ended
  // without removing them are left out.
  std::map<std::uint64_t, std::string> BoundSockets() const;

  // Whether `fileName` is a socket file that a socket is bound to.
  bool IsBound(std::string_view fileName) const;

 private:
  ObjectFolder(ScopedFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  ScopedFd fd_;
  std::string path_;
};

// A socket bound to a name in the user's folder. The socket file goes with
// the object; one left behind by a killed process is taken over.
class NamedSocket {
 public:
  // Binds `socket` to `name`; none when a live socket holds the name or the
  // name cannot be had.
  static std::optional<NamedSocket> Bind(ScopedFd socket, std::string_view name);

  NamedSocket(NamedSocket&&) noexcept = default;
  NamedSocket& operator=(NamedSocket&&) noexcept = default;
  ~NamedSocket();

  int Get() const { return socket_.Get(); }

 private:
  NamedSocket(ScopedFd socket, ObjectFolder folder, std::string fileName, std::uint64_t inode)
      : socket_(std::move(socket)),
        folder_(std::move(folder)),
        fileName_(std::move(fileName)),
        inode_(inode) {}

  ScopedFd socket_;
  ObjectFolder folder_;
  std::string fileName_;
  std::uint64_t inode_;
};

// An exclusive lock on a file named `name` in the user's folder, held until
// the object goes. The lock dies with its process however the process ends;
// the file is removed when the lock is released in order.
class NamedLock {
 public:
  enum class Outcome { Taken, HeldElsewhere, Failed };

  // The lock when it was free; `outcome` tells why there is none.
  static std::optional<NamedLock> Take(std::string_view name, Outcome& outcome);

  // Whether a lock on `name` is held, by this process or another.
  static bool IsHeld(std::string_view name);

  NamedLock(NamedLock&&) noexcept = default;
  NamedLock& operator=(NamedLock&&) noexcept = default;
  ~NamedLock();

 private:
  NamedLock(ScopedFd file, ObjectFolder folder, std::string fileName)
      : file_(std::move(file)), folder_(std::move(folder)), fileName_(std::move(fileName)) {}

  ScopedFd file_;
  ObjectFolder folder_;
  std::string fileName_;
};

}  // namespace ostrel::platform::posix
