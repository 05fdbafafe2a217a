// MWconn's objects on Windows: a named semaphore and a named file mapping in
// the paging file, under the names the program looks for.
//
// Access is the mapping's DACL. Full access: the default security of the
// user's objects (the user may open it with any access). Read-only: once the
// simulator holds its own writable view, the DACL is replaced by one that
// grants the user only reading (and querying) the mapping, so that opening it
// with write or full access is refused.
#include <windows.h>

#include <aclapi.h>

#include <stdexcept>
#include <vector>

#include "MWconnObjects.h"

namespace mwconnstandin {

namespace {

std::runtime_error SystemError(const std::string& what) {
  const DWORD code = GetLastError();
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message = what + ": ";
  message += length > 0 ? std::string(text, length) : "error " + std::to_string(code);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.pop_back();
  return std::runtime_error(message);
}

std::string AlreadyThere(const std::string& what) {
  return what + " exists already: another simulator (or MWconn) uses this instance suffix";
}

// The user's security identifier, for the read-only DACL.
std::vector<std::uint8_t> CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    throw SystemError("cannot read the process token");
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!ok) throw SystemError("cannot read the user of the process token");
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* first = static_cast<const std::uint8_t*>(sid);
  return std::vector<std::uint8_t>(first, first + GetLengthSid(sid));
}

void GrantReadOnly(HANDLE mapping) {
  std::vector<std::uint8_t> sid = CurrentUserSid();
  const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(sid.size());
  std::vector<std::uint8_t> aclBuffer(aclSize);
  auto* acl = reinterpret_cast<ACL*>(aclBuffer.data());
  if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, SECTION_QUERY | SECTION_MAP_READ | READ_CONTROL,
                           sid.data())) {
    throw SystemError("cannot build the read-only access list");
  }
  // Protected: nothing inherited may add write access back.
  const DWORD result = SetSecurityInfo(
      mapping, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, acl, nullptr);
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    throw SystemError("cannot make the record read-only");
  }
}

class Win32Objects : public MWconnObjects {
 public:
  explicit Win32Objects(const ObjectsRequest& request) {
    try {
      if (!request.mappingName.empty()) CreateRecord(request);
      if (!request.semaphoreName.empty()) CreateSemaphoreObject(request.semaphoreName);
    } catch (...) {
      RemoveAll();
      throw;
    }
  }

  ~Win32Objects() override { RemoveAll(); }
  Win32Objects(const Win32Objects&) = delete;
  Win32Objects& operator=(const Win32Objects&) = delete;

  std::uint8_t* Record() override { return static_cast<std::uint8_t*>(Record_); }

 private:
  void CreateRecord(const ObjectsRequest& request) {
    const auto size = static_cast<std::uint64_t>(request.recordSize);
    Mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                  static_cast<DWORD>(size >> 32), static_cast<DWORD>(size),
                                  request.mappingName.c_str());
    if (Mapping_ == nullptr) {
      if (GetLastError() == ERROR_ACCESS_DENIED && request.mappingName.rfind("Global\\", 0) == 0) {
        throw SystemError("cannot create " + request.mappingName +
                          " (a global name needs administrator rights; leave out --global)");
      }
      throw SystemError("cannot create " + request.mappingName);
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      throw std::runtime_error(AlreadyThere(request.mappingName));
    }
    Record_ = MapViewOfFile(Mapping_, FILE_MAP_ALL_ACCESS, 0, 0, request.recordSize);
    if (Record_ == nullptr) throw SystemError("cannot map " + request.mappingName);
    if (request.readOnly) GrantReadOnly(Mapping_);
  }

  void CreateSemaphoreObject(const std::string& name) {
    Semaphore_ = CreateSemaphoreA(nullptr, 0, 1, name.c_str());
    if (Semaphore_ == nullptr) throw SystemError("cannot create " + name);
    if (GetLastError() == ERROR_ALREADY_EXISTS) throw std::runtime_error(AlreadyThere(name));
  }

  // The system removes a named object with its last handle.
  void RemoveAll() {
    if (Record_ != nullptr) UnmapViewOfFile(Record_);
    if (Mapping_ != nullptr) CloseHandle(Mapping_);
    if (Semaphore_ != nullptr) CloseHandle(Semaphore_);
    Record_ = nullptr;
    Mapping_ = nullptr;
    Semaphore_ = nullptr;
  }

  HANDLE Mapping_ = nullptr;
  void* Record_ = nullptr;
  HANDLE Semaphore_ = nullptr;
};

std::function<void()>& EndRequestRoute() {
  static std::function<void()> route;
  return route;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      EndRequestRoute()();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::unique_ptr<MWconnObjects> CreateMWconnObjects(const ObjectsRequest& request) {
  // Nothing is left behind by a killed simulator: `replace` has nothing to do.
  return std::make_unique<Win32Objects>(request);
}

std::string SystemObjectName(const std::string& name) {
  return name;
}

void RouteEndRequests(std::function<void()> onRequest) {
  EndRequestRoute() = std::move(onRequest);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace mwconnstandin
