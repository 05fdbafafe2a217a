#include "TempFolder.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace ostrel::test {
namespace {

// Unique enough across the processes of one machine without asking the
// system for a process id.
int MakeProcessNumber() {
  std::random_device entropy;
  return static_cast<int>(entropy() % 900000u) + 100000;
}

}  // namespace

int ProcessNumber() {
  static const int number = MakeProcessNumber();
  return number;
}

TempFolder::TempFolder() {
  static std::atomic<int> serial{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        base / ("ostrel-test-" + std::to_string(ProcessNumber()) + "-" + std::to_string(serial++));
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::operator/(std::string_view relative) const {
  return (path_ / std::filesystem::path(std::string(relative))).make_preferred().string();
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace ostrel::test
