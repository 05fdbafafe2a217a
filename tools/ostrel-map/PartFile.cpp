#include "PartFile.h"

#include <cstdio>
#include <random>
#include <string>
#include <utility>

namespace ostrel::map {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 64 * 1024;
// A name found taken this often in a row is no accident of chance: someone
// is filling the folder, or it refuses every new name.
constexpr int kAttempts = 100;

std::uint64_t SystemRandom() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// 48 random bits as twelve hex digits.
std::string RandomPart(std::uint64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%012llx",
                static_cast<unsigned long long>(value & 0xffffffffffffULL));
  return text;
}

}  // namespace

PartFile::Buffer::Buffer(NewFile& file) : file_(file), bytes_(kBufferSize) {
  setp(bytes_.data(), bytes_.data() + bytes_.size());
}

bool PartFile::Buffer::Drain() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  if (failed_ || (size > 0 && !file_.Write(pbase(), size))) {
    failed_ = true;
    return false;
  }
  setp(bytes_.data(), bytes_.data() + bytes_.size());
  return true;
}

PartFile::Buffer::int_type PartFile::Buffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int PartFile::Buffer::sync() {
  return Drain() ? 0 : -1;
}

PartFile::PartFile(Key, fs::path target, fs::path path, NewFile file, fs::path folder)
    : target_(std::move(target)),
      path_(std::move(path)),
      folder_(std::move(folder)),
      file_(std::move(file)),
      buffer_(file_),
      stream_(&buffer_) {}

std::unique_ptr<PartFile> PartFile::Create(const fs::path& target, std::error_code& error,
                                           RandomSource random, Place place) {
  if (!random) random = SystemRandom;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fs::path path = target;
    path += "." + RandomPart(random()) + ".part";
    fs::path folder;
    if (place == Place::PrivateFolder) {
      NewFile::CreatePrivateFolder(path, error);
      if (error == std::errc::file_exists) continue;
      if (error) return nullptr;
      folder = path;
      path = folder / target.filename();
    }
    NewFile file = NewFile::Create(path, error);
    if (file.IsOpen()) {
      return std::make_unique<PartFile>(Key(), target, std::move(path), std::move(file),
                                        std::move(folder));
    }
    if (!folder.empty()) {
      std::error_code ignored;
      fs::remove(folder, ignored);
    }
    if (error != std::errc::file_exists) return nullptr;
  }
  return nullptr;
}

PartFile::~PartFile() {
  std::error_code ignored;
  if (!committed_) {
    file_.Close();
    fs::remove(path_, ignored);
  }
  // Whatever a library left beside its file goes with the folder.
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

bool PartFile::Close() {
  stream_.flush();
  const bool written = stream_.good() && !buffer_.Failed();
  return file_.Close() && written;
}

void PartFile::Commit(std::error_code& error) {
  fs::rename(path_, target_, error);
  if (error && fs::is_regular_file(target_)) {
    // Where renaming does not replace a file (some Windows C libraries).
    fs::remove(target_, error);
    if (!error) fs::rename(path_, target_, error);
  }
  if (!error) committed_ = true;
}

}  // namespace ostrel::map
