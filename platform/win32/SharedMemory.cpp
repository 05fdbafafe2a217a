// MWconn's objects on Windows: its semaphore and its file mapping, opened by
// name in the session's (or, with "Global\", the global) namespace. Unlike
// POSIX names, these cannot be taken by any local user: a name in the
// session's namespace belongs to that session, and making an object under
// "Global\" needs SeCreateGlobalPrivilege, which only administrators and
// services hold. So whatever opens here is trusted as MWconn's.
#include "platform/SharedMemory.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/win32/SystemError.h"

namespace ostrel::platform {

namespace {

// A NUL inside would cut the name short and name another object: such a name
// opens nothing.
bool PassesUnchanged(std::string_view name) {
  return name.find('\0') == std::string_view::npos;
}

struct UnmapView {
  void operator()(void* address) const { ::UnmapViewOfFile(address); }
};
using ScopedView = std::unique_ptr<void, UnmapView>;

class Win32MappedView : public MappedView {
 public:
  Win32MappedView(ScopedView view, std::size_t size) : View_(std::move(view)), Size_(size) {}

  std::size_t Size() const override { return Size_; }

  // A section never shrinks, and its name stays bound to it while we hold
  // it (a restarted MWconn opens this same section): the view can be read
  // as it is.
  bool Read(std::size_t offset, std::span<std::uint8_t> buffer) override {
    if (offset > Size_ || buffer.size() > Size_ - offset) return false;
    std::memcpy(buffer.data(), static_cast<const std::uint8_t*>(View_.get()) + offset,
                buffer.size());
    return true;
  }

 private:
  ScopedView View_;
  std::size_t Size_;
};

class Win32FileMapping : public FileMapping {
 public:
  explicit Win32FileMapping(win32::ScopedHandle handle) : Handle_(std::move(handle)) {}

  // Fails when the mapping is smaller than the length, or when its protection
  // does not allow the access (a read-only mapping opened with full access).
  std::unique_ptr<MappedView> MapView(std::uint32_t access, std::size_t length) override {
    ScopedView view(::MapViewOfFile(Handle_.Get(), access, 0, 0, length));
    if (!view) return nullptr;
    return std::make_unique<Win32MappedView>(std::move(view), length);
  }

 private:
  win32::ScopedHandle Handle_;
};

}  // namespace

std::unique_ptr<KernelObject> OpenNamedSemaphore(std::string_view name, std::uint32_t access,
                                                 bool inheritHandle) {
  if (!PassesUnchanged(name)) return nullptr;
  const std::string text(name);
  win32::ScopedHandle handle(::OpenSemaphoreA(access, inheritHandle ? TRUE : FALSE, text.c_str()));
  if (!handle.Valid()) return nullptr;
  return std::make_unique<win32::HandleObject>(std::move(handle));
}

std::unique_ptr<FileMapping> OpenNamedFileMapping(std::string_view name, std::uint32_t access,
                                                  bool inheritHandle) {
  if (!PassesUnchanged(name)) return nullptr;
  const std::string text(name);
  win32::ScopedHandle handle(
      ::OpenFileMappingA(access, inheritHandle ? TRUE : FALSE, text.c_str()));
  if (!handle.Valid()) return nullptr;
  return std::make_unique<Win32FileMapping>(std::move(handle));
}

}  // namespace ostrel::platform
