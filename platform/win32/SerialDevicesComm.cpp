#include "platform/win32/SerialDevicesComm.h"

namespace ostrel::platform {

namespace {

HANDLE OpenPort(const std::string& name, bool readOnly) {
  const DWORD access = GENERIC_READ | (readOnly ? 0 : GENERIC_WRITE);
  return ::CreateFileA(name.c_str(), access, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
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

}  // namespace

std::unique_ptr<CommDevice> CommDevice::Open(std::string name, bool readOnly) {
  const HANDLE handle = OpenPort(name, readOnly);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const HANDLE readDone = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const HANDLE cancel = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (readDone == nullptr || cancel == nullptr) {
    if (readDone != nullptr) ::CloseHandle(readDone);
    if (cancel != nullptr) ::CloseHandle(cancel);
    ::CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<CommDevice>(std::move(name), readOnly, handle, readDone, cancel);
}

CommDevice::CommDevice(std::string name, bool readOnly, HANDLE handle, HANDLE readDone,
                       HANDLE cancel)
    : Name_(std::move(name)),
      ReadOnly_(readOnly),
      Handle_(handle),
      ReadDone_(readDone),
      Cancel_(cancel) {}

CommDevice::~CommDevice() {
  Close();
  ::CloseHandle(ReadDone_);
  ::CloseHandle(Cancel_);
}

HANDLE CommDevice::CurrentHandle() {
  std::lock_guard guard(Guard_);
  return Handle_;
}

bool CommDevice::Purge(std::uint32_t flags) {
  std::lock_guard guard(Guard_);
  return Handle_ != INVALID_HANDLE_VALUE && ::PurgeComm(Handle_, flags) != 0;
}

// Some drivers keep data of their own behind the COMMCONFIG and ask for a
// larger buffer.
bool CommDevice::ReadWholeConfig() {
  std::vector<unsigned char> whole(sizeof(COMMCONFIG));
  DWORD size = static_cast<DWORD>(whole.size());
  if (::GetCommConfig(Handle_, AsCommConfig(whole), &size) == 0) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= whole.size()) return false;
    whole.resize(size);
    if (::GetCommConfig(Handle_, AsCommConfig(whole), &size) == 0) return false;
  }
  whole.resize(size);
  WholeConfig_ = std::move(whole);
  return true;
}

bool CommDevice::GetConfig(CommConfig& config) {
  std::lock_guard guard(Guard_);
  if (Handle_ == INVALID_HANDLE_VALUE || !ReadWholeConfig()) return false;
  config = FieldsOf(AsCommConfig(WholeConfig_)->dcb);
  return true;
}

bool CommDevice::SetConfig(const CommConfig& config) {
  std::lock_guard guard(Guard_);
  if (Handle_ == INVALID_HANDLE_VALUE) return false;
  if (WholeConfig_.empty() && !ReadWholeConfig()) return false;
  std::vector<unsigned char> whole = WholeConfig_;
  LayOver(config, AsCommConfig(whole)->dcb);
  if (::SetCommConfig(Handle_, AsCommConfig(whole), static_cast<DWORD>(whole.size())) == 0) {
    return false;
  }
  WholeConfig_ = std::move(whole);
  return true;
}

bool CommDevice::GetTimeouts(CommTimeouts& timeouts) {
  std::lock_guard guard(Guard_);
  if (Handle_ == INVALID_HANDLE_VALUE || ::GetCommTimeouts(Handle_, &Timeouts_) == 0) return false;
  timeouts = FromSystem(Timeouts_);
  return true;
}

bool CommDevice::SetTimeouts(const CommTimeouts& timeouts) {
  std::lock_guard guard(Guard_);
  COMMTIMEOUTS wanted = ToSystem(timeouts);
  if (Handle_ == INVALID_HANDLE_VALUE || ::SetCommTimeouts(Handle_, &wanted) == 0) return false;
  Timeouts_ = wanted;
  return true;
}

ReadOutcome CommDevice::ReadByte(std::uint8_t& byte) {
  const HANDLE handle = CurrentHandle();
  if (handle == INVALID_HANDLE_VALUE) return ReadOutcome::Failed;
  OVERLAPPED overlapped{};
  overlapped.hEvent = ReadDone_;
  ::ResetEvent(ReadDone_);
  DWORD count = 0;
  if (::ReadFile(handle, &byte, 1, nullptr, &overlapped) == 0) {
    if (::GetLastError() != ERROR_IO_PENDING) return ReadOutcome::Failed;
    const HANDLE waited[2] = {ReadDone_, Cancel_};
    if (::WaitForMultipleObjects(2, waited, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      ::CancelIoEx(handle, &overlapped);
    }
  }
  // Waits for the read to be over also when it was cancelled: the system
  // writes into byte and overlapped until then.
  if (::GetOverlappedResult(handle, &overlapped, &count, TRUE) == 0) {
    return ::GetLastError() == ERROR_OPERATION_ABORTED ? ReadOutcome::NoByte : ReadOutcome::Failed;
  }
  return count == 1 ? ReadOutcome::Byte : ReadOutcome::NoByte;
}

// The event stays set until a read takes it, so a cancel that comes just
// before the read still ends it.
void CommDevice::CancelRead() {
  ::SetEvent(Cancel_);
}

bool CommDevice::Close() {
  std::lock_guard guard(Guard_);
  if (Handle_ == INVALID_HANDLE_VALUE) return true;  // gone earlier and not back
  const bool closed = ::CloseHandle(Handle_) != 0;
  Handle_ = INVALID_HANDLE_VALUE;
  return closed;
}

bool CommDevice::Reopen() {
  std::lock_guard guard(Guard_);
  if (Handle_ != INVALID_HANDLE_VALUE) {
    ::CloseHandle(Handle_);
    Handle_ = INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = OpenPort(Name_, ReadOnly_);
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (!WholeConfig_.empty()) {
    ::SetCommConfig(handle, AsCommConfig(WholeConfig_), static_cast<DWORD>(WholeConfig_.size()));
  }
  ::SetCommTimeouts(handle, &Timeouts_);
  Handle_ = handle;
  return true;
}

void CommDevice::ShowConfigDialog(std::string_view portName, CommConfig& config) {
  std::lock_guard guard(Guard_);
  if (WholeConfig_.empty() && (Handle_ == INVALID_HANDLE_VALUE || !ReadWholeConfig())) return;
  std::vector<unsigned char> whole = WholeConfig_;
  LayOver(config, AsCommConfig(whole)->dcb);
  const std::string name(portName);
  if (::CommConfigDialogA(name.c_str(), nullptr, AsCommConfig(whole)) == 0) return;
  // Flow control and the rest that the user chose are kept for SetConfig.
  WholeConfig_ = std::move(whole);
  config = FieldsOf(AsCommConfig(WholeConfig_)->dcb);
}

}  // namespace ostrel::platform
