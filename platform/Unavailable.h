#pragma once

// Placeholder implementations whose every operation fails; a group's native
// implementation replaces its placeholder.

#include "common/IoError.h"
#include "platform/Platform.h"

namespace ostrel::platform {

class UnavailableProcess : public Process {
 public:
  const std::vector<std::string>& Arguments() const override { return args_; }
  std::string InvokedName() const override { return {}; }
  void WriteLine(std::string_view) override { throw IoError("no standard output"); }
  void WriteErrorLine(std::string_view) noexcept override {}

 private:
  std::vector<std::string> args_{""};
};

class UnavailableClock : public Clock {
 public:
  LocalDateTime Now() const override { return {}; }
  std::string ShortDateText(const LocalDateTime&) const override { return {}; }
  std::string LongTimeText(const LocalDateTime&) const override { return {}; }
};

class UnavailableFileSystem : public FileSystem {
 public:
  std::string_view FolderSeparators() const override { return "/"; }
  bool FolderExists(std::string_view) const override { return false; }
  bool FileExists(std::string_view) const override { return false; }
  bool SameFile(std::string_view first, std::string_view second) const override {
    return first == second;
  }
  bool CreateFolder(std::string_view) override { return false; }
  std::unique_ptr<RawFile> Open(std::string_view, OpenMode) override {
    throw IoError("no file system");
  }
};

class UnavailableSerialDevices : public SerialDevices {
 public:
  std::unique_ptr<SerialDevice> Open(std::string_view, bool) override { return nullptr; }
};

class UnavailableNamedObjects : public NamedObjects {
 public:
  std::unique_ptr<KernelObject> CreateMutexObject(std::string_view, bool) override { return nullptr; }
  std::unique_ptr<KernelObject> OpenMutexObject(std::string_view, std::uint32_t, bool) override {
    return nullptr;
  }
  std::unique_ptr<KernelObject> OpenSemaphoreObject(std::string_view, std::uint32_t, bool) override {
    return nullptr;
  }
  std::unique_ptr<FileMapping> OpenFileMappingObject(std::string_view, std::uint32_t, bool) override {
    return nullptr;
  }
};

class UnavailableWindowSystem : public WindowSystem {
 public:
  std::unique_ptr<ControlWindow> CreateControlWindow(WindowProcedure) override { return nullptr; }
  std::optional<WindowRef> TopWindow() override { return std::nullopt; }
  std::optional<WindowRef> NextWindow(WindowRef) override { return std::nullopt; }
  int WindowTextLength(WindowRef) override { return 0; }
  int WindowText(WindowRef, char*, int) override { return 0; }
  bool PostWindowMessage(WindowRef, const WindowMessage&) override { return false; }
  bool DispatchOneMessage() override { return false; }
  void WaitForMessage(std::optional<std::chrono::milliseconds>) override {}
};

}  // namespace ostrel::platform
