#pragma once

// A tiny file system of its own (a tmpfs of a few pages), for tests that need
// a disk that fills up. Mounting needs root (CAP_SYS_ADMIN); where it is not
// possible, Mounted() is false and Why() says so, for GTEST_SKIP.

#ifndef _WIN32

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/common/TempFolder.h"

namespace ostrel::test {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = "cannot mount a small tmpfs (needs root): " + std::string(std::strerror(errno));
    }
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs() {
    if (mounted_) ::umount2(folder_.Path().c_str(), MNT_DETACH);
  }

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  std::string operator/(std::string_view relative) const { return folder_ / relative; }

 private:
  TempFolder folder_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace ostrel::test

#endif
