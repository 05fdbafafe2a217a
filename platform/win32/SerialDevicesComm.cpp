#include "platform/win32/SerialDevicesComm.h"

#include <chrono>
#include <optional>
#include <utility>

namespace ostrel::platform {

namespace {

win32::ScopedHandle OpenPort(const std::string& name, bool readOnly) {
  const DWORD access = GENERIC_READ | (readOnly ? 0 : GENERIC_WRITE);
  return win32::ScopedHandle(::CreateFileA(name.c_str(), access, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

COMMCONFIG* AsCommConfig(std::vector<unsigned char>& whole) {
  return reinterpret_cast<COMMCONFIG*>(whole.data());
}

CommConfig FieldsOf(const DCB& dcb) {
  CommConfig config;
  config.BaudRate = dcb.BaudRate;
  config.ByteSize = dcb.ByteSize;
  config.Parity = dcb.Parity;
  config.StopBits = dcb.StopBits;
  return config;
}

void LayOver(const CommConfig& config, DCB& dcb) {
  dcb.BaudRate = config.BaudRate;
  dcb.ByteSize = config.ByteSize;
  dcb.Parity = config.Parity;
  dcb.StopBits = config.StopBits;
}

COMMTIMEOUTS ToSystem(const CommTimeouts& t) {
  return {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
          t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
}

CommTimeouts FromSystem(const COMMTIMEOUTS& t) {
  return {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
          t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
}

// What the device gets: the owner's timeouts, unless a read could wait
// longer than a slice; then a read ends after the slice (one byte, total
// timeout of the slice) and ReadByte waits out the rest in further reads.
COMMTIMEOUTS Sliced(const CommTimeouts& owner) {
  COMMTIMEOUTS applied = ToSystem(owner);
  const auto wait = OneByteReadWait(owner);
  if (!wait || wait->count() > CommDevice::ReadSlice) {
    applied.ReadIntervalTimeout = 0;
    applied.ReadTotalTimeoutMultiplier = 0;
    applied.ReadTotalTimeoutConstant = CommDevice::ReadSlice;
  }
  return applied;
}

}  // namespace

std::unique_ptr<CommDevice> CommDevice::Open(std::string name, bool readOnly, Failure& why) {
  win32::ScopedHandle handle = OpenPort(name, readOnly);
  if (!handle.Valid()) {
    const DWORD error = ::GetLastError();
    // A COM port is opened exclusively: its driver refuses every other open
    // with ERROR_ACCESS_DENIED, which so means that the port is in use.
    const FailureKind kind =
        error == ERROR_ACCESS_DENIED ? FailureKind::Busy : win32::KindOf(error);
    why = Failure{kind, win32::ErrorText(error), std::move(name), {}};
    return nullptr;
  }
  auto device = std::make_unique<CommDevice>(std::move(name), readOnly, std::move(handle));
  // From the start no read may outlast a slice, whoever reads.
  CommTimeouts found;
  if (device->GetTimeouts(found)) device->SetTimeouts(found);
  return device;
}

CommDevice::CommDevice(std::string name, bool readOnly, win32::ScopedHandle handle)
    : Name_(std::move(name)), ReadOnly_(readOnly), Handle_(std::move(handle)) {}

CommDevice::~CommDevice() {
  Close();
}

bool CommDevice::Purge(std::uint32_t flags) {
  std::lock_guard guard(Guard_);
  return Handle_.Valid() && ::PurgeComm(Handle_.Get(), flags) != 0;
}

// Some drivers keep data of their own behind the COMMCONFIG and ask for a
// larger buffer.
bool CommDevice::ReadWholeConfig() {
  std::vector<unsigned char> whole(sizeof(COMMCONFIG));
  DWORD size = static_cast<DWORD>(whole.size());
  if (::GetCommConfig(Handle_.Get(), AsCommConfig(whole), &size) == 0) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= whole.size()) return false;
    whole.resize(size);
    if (::GetCommConfig(Handle_.Get(), AsCommConfig(whole), &size) == 0) return false;
  }
  whole.resize(size);
  WholeConfig_ = std::move(whole);
  return true;
}

bool CommDevice::GetConfig(CommConfig& config) {
  std::lock_guard guard(Guard_);
  if (!Handle_.Valid() || !ReadWholeConfig()) return false;
  config = FieldsOf(AsCommConfig(WholeConfig_)->dcb);
  return true;
}

bool CommDevice::SetConfig(const CommConfig& config) {
  std::lock_guard guard(Guard_);
  if (!Handle_.Valid()) return false;
  if (WholeConfig_.empty() && !ReadWholeConfig()) return false;
  std::vector<unsigned char> whole = WholeConfig_;
  LayOver(config, AsCommConfig(whole)->dcb);
  if (::SetCommConfig(Handle_.Get(), AsCommConfig(whole), static_cast<DWORD>(whole.size())) == 0) {
    return false;
  }
  WholeConfig_ = std::move(whole);
  return true;
}

bool CommDevice::GetTimeouts(CommTimeouts& timeouts) {
  std::lock_guard guard(Guard_);
  if (!Handle_.Valid()) return false;
  if (!TimeoutsKnown_) {
    COMMTIMEOUTS found{};
    if (::GetCommTimeouts(Handle_.Get(), &found) == 0) return false;
    Timeouts_ = FromSystem(found);
    TimeoutsKnown_ = true;
  }
  timeouts = Timeouts_;
  return true;
}

bool CommDevice::SetTimeouts(const CommTimeouts& timeouts) {
  std::lock_guard guard(Guard_);
  if (!Handle_.Valid()) return false;
  COMMTIMEOUTS applied = Sliced(timeouts);
  if (::SetCommTimeouts(Handle_.Get(), &applied) == 0) return false;
  Timeouts_ = timeouts;
  TimeoutsKnown_ = true;
  return true;
}

ReadOutcome CommDevice::ReadByte(std::uint8_t& byte) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  HANDLE handle = INVALID_HANDLE_VALUE;  // borrowed for the reads
  {
    std::lock_guard guard(Guard_);
    if (Handle_.Valid()) handle = Handle_.Get();
    if (const auto wait = OneByteReadWait(Timeouts_)) deadline = Clock::now() + *wait;
  }
  if (handle == INVALID_HANDLE_VALUE) return ReadOutcome::Failed;
  for (;;) {
    if (Cancelled_.exchange(false)) return ReadOutcome::NoByte;
    DWORD count = 0;
    if (::ReadFile(handle, &byte, 1, &count, nullptr) == 0) {
      if (::GetLastError() != ERROR_OPERATION_ABORTED) return ReadOutcome::Failed;
      Cancelled_.store(false);
      return ReadOutcome::NoByte;
    }
    if (count == 1) return ReadOutcome::Byte;
    // Wine reports a device that has gone (a tty hung up) as a read that
    // ran out of time; asking for the device's state tells the two apart.
    COMSTAT state{};
    DWORD errors = 0;
    if (::ClearCommError(handle, &errors, &state) == 0) return ReadOutcome::Failed;
    if (deadline && Clock::now() >= *deadline) return ReadOutcome::NoByte;
  }
}

// Stays pending until a read takes it, so a cancel that comes just before
// the read still ends it, at the latest after one slice.
void CommDevice::CancelRead() {
  Cancelled_.store(true);
  std::lock_guard guard(Guard_);
  if (Handle_.Valid()) ::CancelIoEx(Handle_.Get(), nullptr);
}

// The owner's timeouts go back to the device, which keeps them for its
// next user.
bool CommDevice::Close() {
  std::lock_guard guard(Guard_);
  if (!Handle_.Valid()) return true;  // gone earlier and not back
  if (TimeoutsKnown_) {
    COMMTIMEOUTS owner = ToSystem(Timeouts_);
    ::SetCommTimeouts(Handle_.Get(), &owner);
  }
  return ::CloseHandle(Handle_.Release()) != 0;
}

bool CommDevice::Reopen() {
  std::lock_guard guard(Guard_);
  Handle_.Reset();
  win32::ScopedHandle handle = OpenPort(Name_, ReadOnly_);
  if (!handle.Valid()) return false;
  if (!WholeConfig_.empty()) {
    ::SetCommConfig(handle.Get(), AsCommConfig(WholeConfig_),
                    static_cast<DWORD>(WholeConfig_.size()));
  }
  COMMTIMEOUTS applied = Sliced(Timeouts_);
  ::SetCommTimeouts(handle.Get(), &applied);
  Handle_ = std::move(handle);
  return true;
}

void CommDevice::ShowConfigDialog(std::string_view portName, CommConfig& config) {
  std::lock_guard guard(Guard_);
  if (WholeConfig_.empty() && (!Handle_.Valid() || !ReadWholeConfig())) return;
  std::vector<unsigned char> whole = WholeConfig_;
  LayOver(config, AsCommConfig(whole)->dcb);
  const std::string name(portName);
  if (::CommConfigDialogA(name.c_str(), nullptr, AsCommConfig(whole)) == 0) return;
  // Flow control and the rest that the user chose are kept for SetConfig.
  WholeConfig_ = std::move(whole);
  config = FieldsOf(AsCommConfig(WholeConfig_)->dcb);
}

}  // namespace ostrel::platform
