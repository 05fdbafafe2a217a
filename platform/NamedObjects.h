#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace ostrel::platform {

// Access rights, as the Windows API numbers them.
inline constexpr std::uint32_t kMutexAllAccess = 0x1F0001;
inline constexpr std::uint32_t kSemaphoreAllAccess = 0x1F0003;
inline constexpr std::uint32_t kFileMapAllAccess = 0x000F001F;
inline constexpr std::uint32_t kFileMapWrite = 2;
inline constexpr std::uint32_t kFileMapRead = 4;

// A handle to a named kernel object; destroying it closes the handle.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// A view of the first bytes of a file mapping; destroying it unmaps the view.
// Its bytes are only ever copied out: where the object behind a view can shrink
// (POSIX), touching a mapped byte past its new end would kill the process.
class MappedView {
 public:
  virtual ~MappedView() = default;
  virtual std::size_t Size() const = 0;
  // Copies the bytes from `offset` on into `buffer`, as they are now; false
  // when not all of them could be read (the buffer's contents are then
  // unspecified). Where the name can be given to a new object while the old
  // one lives on (POSIX), the view follows the name to an acceptable new
  // object, and fails while the name names none. One thread at a time.
  virtual bool Read(std::size_t offset, std::span<std::uint8_t> buffer) = 0;
};

class FileMapping : public KernelObject {
 public:
  // Maps the first `length` bytes with the given access; null on failure.
  virtual std::unique_ptr<MappedView> MapView(std::uint32_t access, std::size_t length) = 0;
};

// Mutexes, semaphores and file mappings known by name to every process of the
// session.
class NamedObjects {
 public:
  virtual ~NamedObjects() = default;

  // A handle also when a mutex of that name existed already; null on failure.
  virtual std::unique_ptr<KernelObject> CreateMutexObject(std::string_view name,
                                                          bool initialOwner) = 0;

  // Null when no such object exists or the access is refused. Semaphores and
  // file mappings are also null where another local user could have made
  // the name's object (POSIX: anything but a regular object owned by this
  // user or by root), so that nobody else can pose as MWconn.
  virtual std::unique_ptr<KernelObject> OpenMutexObject(std::string_view name, std::uint32_t access,
                                                        bool inheritHandle) = 0;
  virtual std::unique_ptr<KernelObject> OpenSemaphoreObject(std::string_view name,
                                                            std::uint32_t access,
                                                            bool inheritHandle) = 0;
  virtual std::unique_ptr<FileMapping> OpenFileMappingObject(std::string_view name,
                                                             std::uint32_t access,
                                                             bool inheritHandle) = 0;
};

}  // namespace ostrel::platform
