// MWconn's objects on Windows: its semaphore and its file mapping, opened by
// name in the session's (or, with "Global\", the global) namespace. Unlike
// POSIX names, these cannot be taken by any local user: a name in the
// session's namespace belongs to that session, and making an object under
// "Global\" needs SeCreateGlobalPrivilege, which only administrators and
// services hold. So whatever opens here is trusted as MWconn's.
#include "SharedMemory.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace ostrel::platform {

namespace {

// A NUL inside would cut the name short and name another object: such a name
// opens nothing.
bool PassesUnchanged(std::string_view name) {
  return name.find('\0') == std::string_view::npos;
}

class Win32Handle : public KernelObject {
 public:
  explicit Win32Handle(HANDLE handle) : Handle_(handle) {}
  ~Win32Handle() override { CloseHandle(Handle_); }
  Win32Handle(const Win32Handle&) = delete;
  Win32Handle& operator=(const Win32Handle&) = delete;

 private:
  HANDLE Handle_;
};

class Win32MappedView : public MappedView {
 public:
  Win32MappedView(void* address, std::size_t size) : Address_(address), Size_(size) {}
  ~Win32MappedView() override { UnmapViewOfFile(Address_); }
  Win32MappedView(const Win32MappedView&) = delete;
  Win32MappedView& operator=(const Win32MappedView&) = delete;

  std::size_t Size() const override { return Size_; }

  // A section never shrinks, and its name stays bound to it while we hold
  // it (a restarted MWconn opens this same section): the view can be read
  // as it is.
  bool Read(std::size_t offset, std::span<std::uint8_t> buffer) override {
    if (offset > Size_ || buffer.size() > Size_ - offset) return false;
    std::memcpy(buffer.data(), static_cast<const std::uint8_t*>(Address_) + offset, buffer.size());
    return true;
  }

 private:
  void* Address_;
  std::size_t Size_;
};

class Win32FileMapping : public FileMapping {
 public:
  explicit Win32FileMapping(HANDLE handle) : Handle_(handle) {}
  ~Win32FileMapping() override { CloseHandle(Handle_); }
  Win32FileMapping(const Win32FileMapping&) = delete;
  Win32FileMapping& operator=(const Win32FileMapping&) = delete;

  // Fails when the mapping is smaller than the length, or when its protection
  // does not allow the access (a read-only mapping opened with full access).
  std::unique_ptr<MappedView> MapView(std::uint32_t access, std::size_t length) override {
    void* address = MapViewOfFile(Handle_, access, 0, 0, length);
    if (address == nullptr) return nullptr;
    return std::make_unique<Win32MappedView>(address, length);
  }

 private:
  HANDLE Handle_;
};

}  // namespace

std::unique_ptr<KernelObject> OpenNamedSemaphore(std::string_view name, std::uint32_t access,
                                                 bool inheritHandle) {
  if (!PassesUnchanged(name)) return nullptr;
  const std::string text(name);
  HANDLE handle = OpenSemaphoreA(access, inheritHandle ? TRUE : FALSE, text.c_str());
  if (handle == nullptr) return nullptr;
  return std::make_unique<Win32Handle>(handle);
}

std::unique_ptr<FileMapping> OpenNamedFileMapping(std::string_view name, std::uint32_t access,
                                                  bool inheritHandle) {
  if (!PassesUnchanged(name)) return nullptr;
  const std::string text(name);
  HANDLE handle = OpenFileMappingA(access, inheritHandle ? TRUE : FALSE, text.c_str());
  if (handle == nullptr) return nullptr;
  return std::make_unique<Win32FileMapping>(handle);
}

}  // namespace ostrel::platform
