#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A mapped view of a file mapping; destroying it unmaps the view.
class MappedView {
 public:
  virtual ~MappedView() = default;
  virtual const std::uint8_t* Data() const = 0;
  virtual std::size_t Size() const = 0;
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
  virtual std::unique_ptr<KernelObject> CreateMutexObject(std::string_view name, bool initialOwner) = 0;

  // Null when no such object exists or the access is refused.
  virtual std::unique_ptr<KernelObject> OpenMutexObject(std::string_view name, std::uint32_t access,
                                                  bool inheritHandle) = 0;
  virtual std::unique_ptr<KernelObject> OpenSemaphoreObject(std::string_view name, std::uint32_t access,
                                                      bool inheritHandle) = 0;
  virtual std::unique_ptr<FileMapping> OpenFileMappingObject(std::string_view name,
                                                       std::uint32_t access,
                                                       bool inheritHandle) = 0;
};

}  // namespace ostrel::platform
