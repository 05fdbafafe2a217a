#include "common/TextFile.h"

#include "common/IoError.h"

namespace ostrel {

TextFile::~TextFile() {
  try {
    Close();
  } catch (const IoError&) {
    // A destructor cannot report; callers that care call Close themselves.
  }
}

void TextFile::Bind(platform::FileSystem& files, std::string_view fileName) {
  files_ = &files;
  fileName_ = fileName;
}

void TextFile::OpenCreate() { Open(platform::OpenMode::Create); }

void TextFile::OpenAppend() { Open(platform::OpenMode::Append); }

void TextFile::Open(platform::OpenMode mode) {
  if (files_ == nullptr) throw IoError("file not assigned");
  if (file_) throw IoError("file already open: " + fileName_);
  pending_.clear();
  file_ = files_->Open(fileName_, mode);
}

void TextFile::WriteLine(std::string_view line) {
  if (!file_) throw IoError("file not open: " + fileName_);
  pending_.append(line);
  pending_.append("\r\n");
}

void TextFile::Flush() {
  if (!file_) throw IoError("file not open: " + fileName_);
  if (pending_.empty()) return;
  // Whatever happens, the buffer is not written twice.
  std::string bytes;
  bytes.swap(pending_);
  file_->Write(bytes);
}

void TextFile::Close() {
  if (!file_) return;
  std::unique_ptr<platform::RawFile> file = std::move(file_);
  std::string bytes;
  bytes.swap(pending_);
  if (!bytes.empty()) file->Write(bytes);
  file->Close();
}

}  // namespace ostrel
