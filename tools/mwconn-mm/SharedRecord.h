#pragma once

// MWconn's shared record as mwconn-mm publishes it: each update is a whole
// new record that takes the place of the last one at once, so that a reader
// never sees part of one update and part of another.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

namespace mwconnmm {

// A descriptor, closed with its owner.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : Fd_(fd) {}
  ~ScopedFd();
  ScopedFd(ScopedFd&& other) noexcept : Fd_(std::exchange(other.Fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept;
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

// A name for the object an update is written into before it takes the
// record's name: ".mwconn-mm." and 16 random hex digits. Nobody can know it
// in advance, so nobody can take it first.
std::string RandomTemporaryName();

class SharedRecord {
 public:
  using TemporaryNames = std::function<std::string()>;

  // Creates the shared-memory object `name` (MWconn's name for the record,
  // with its instance suffix) of `size` zero bytes, for its owner only.
  // An object of that name is a failure (another instance owns it) unless
  // `replace`, which removes one left behind first. Each publication takes
  // its temporary name from `temporaryNames`. Throws std::runtime_error with
  // a message for the user.
  SharedRecord(std::string name, std::size_t size, bool replace,
               TemporaryNames temporaryNames = RandomTemporaryName);
  // Removes the name, unless it no longer names our record.
  ~SharedRecord();
  SharedRecord(const SharedRecord&) = delete;
  SharedRecord& operator=(const SharedRecord&) = delete;

  // Publishes `bytes` (the whole record, `size` bytes) as the record. A
  // temporary name that is taken already (by anybody) is passed over for
  // the next. Throws std::runtime_error; the record published before then
  // stays, and nothing is left behind.
  void Publish(std::span<const std::uint8_t> bytes);

  std::size_t Size() const { return Size_; }

 private:
  std::string Name_;
  TemporaryNames TemporaryNames_;
  std::size_t Size_;
  ScopedFd Folder_;
  // The object published last, to recognise it when removing the name.
  unsigned long long Device_ = 0, Inode_ = 0;
};

}  // namespace mwconnmm
