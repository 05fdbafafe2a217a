#pragma once

// MWconn's shared record as mwconn-mm publishes it: each update is a whole
// new record that takes the place of the last one at once, so that a reader
// never sees part of one update and part of another.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mwconnmm {

// A descriptor, closed with its owner.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : Fd_(fd) {}
  ~ScopedFd();
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

class SharedRecord {
 public:
  // Creates the shared-memory object `name` (MWconn's name for the record,
  // with its instance suffix) of `size` zero bytes, for its owner only.
  // An object of that name is a failure (another instance owns it) unless
  // `replace`, which removes one left behind first. Throws
  // std::runtime_error with a message for the user.
  SharedRecord(std::string name, std::size_t size, bool replace);
  // Removes the name, unless it no longer names our record.
  ~SharedRecord();
  SharedRecord(const SharedRecord&) = delete;
  SharedRecord& operator=(const SharedRecord&) = delete;

  // Publishes `bytes` (the whole record, `size` bytes) as the record. Throws
  // std::runtime_error; the record published before then stays.
  void Publish(std::span<const std::uint8_t> bytes);

  std::size_t Size() const { return Size_; }

 private:
  std::string Name_;
  std::string TemporaryName_;
  std::size_t Size_;
  ScopedFd Folder_;
  // The object published last, to recognise it when removing the name.
  unsigned long long Device_ = 0, Inode_ = 0;
};

}  // namespace mwconnmm
