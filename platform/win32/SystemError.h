#pragma once

// Handles and error texts shared by the Win32 groups.

#include <windows.h>

#include <string>
#include <utility>

#include "platform/Failure.h"
#include "platform/NamedObjects.h"

namespace ostrel::platform::win32 {

// Owns one kernel handle; null or INVALID_HANDLE_VALUE when empty.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept;
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Reset(); }

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Release();
  void Reset(HANDLE handle = nullptr);

 private:
  HANDLE handle_ = nullptr;
};

// A kernel object (a mutex, a semaphore) known only by its handle.
class HandleObject final : public KernelObject {
 public:
  explicit HandleObject(ScopedHandle handle) : handle_(std::move(handle)) {}

 private:
  ScopedHandle handle_;
};

// The system's text for an error code of GetLastError, without its line end.
std::string ErrorText(DWORD error);

// What an error code of a failed open means for the user.
FailureKind KindOf(DWORD error);

}  // namespace ostrel::platform::win32
