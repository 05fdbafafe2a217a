#pragma once

// MWconn's objects: its semaphore and its file mapping, opened by name. The
// named-objects group forwards to these.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/NamedObjects.h"

namespace ostrel::platform {

std::unique_ptr<KernelObject> OpenNamedSemaphore(std::string_view name, std::uint32_t access,
                                                 bool inheritHandle);
std::unique_ptr<FileMapping> OpenNamedFileMapping(std::string_view name, std::uint32_t access,
                                                  bool inheritHandle);

}  // namespace ostrel::platform
