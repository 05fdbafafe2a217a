#pragma once

// A tiny file system of its own (a tmpfs of a few pages), for tests that need
// a disk that fills up. Mounting needs root (CAP_SYS_ADMIN); where it is not
// possible, Mounted() is false and Why() says so, and OSTREL_SKIP_UNLESS_MOUNTED
// skips the test, or fails it where skipping is not allowed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace ostrel::test {

// OSTREL_NO_SKIP=1 (set under CI by scripts/test-all.sh): a test that would
// skip because this machine lacks something it needs fails instead, as it
// may be the only test of its behaviour. Skips for a platform where the
// behaviour does not exist at all stay skips.
inline bool SkippingAllowed() {
  const char* noSkip = std::getenv("OSTREL_NO_SKIP");
  return noSkip == nullptr || std::string_view(noSkip).empty() || std::string_view(noSkip) == "0";
}

}  // namespace ostrel::test

// Skips (or, under OSTREL_NO_SKIP, fails) the test when the capability is
// missing; why says what is missing.
#define OSTREL_SKIP_UNLESS(available, why)                                    \
  do {                                                                        \
    if (available) break;                                                     \
    if (::ostrel::test::SkippingAllowed()) GTEST_SKIP() << (why);             \
    GTEST_FAIL() << (why) << " (OSTREL_NO_SKIP: a missing capability fails)"; \
  } while (false)

#define OSTREL_SKIP_UNLESS_MOUNTED(disk) OSTREL_SKIP_UNLESS((disk).Mounted(), (disk).Why())

#ifndef _WIN32

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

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
