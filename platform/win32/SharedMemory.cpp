// Placeholder until MWconn's objects can be opened.
#include "SharedMemory.h"

namespace ostrel::platform {

std::unique_ptr<KernelObject> OpenNamedSemaphore(std::string_view, std::uint32_t, bool) {
  return nullptr;
}
std::unique_ptr<FileMapping> OpenNamedFileMapping(std::string_view, std::uint32_t, bool) {
  return nullptr;
}

}  // namespace ostrel::platform
