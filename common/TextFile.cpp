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

void TextFile::OpenCreate() {
  Open(platform::OpenMode::Create);
}

void TextFile::OpenAppend() {
  Open(platform::OpenMode::Append);
}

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
  WritePending(*file_);
}

void TextFile::Close() {
  if (!file_) return;
  std::unique_ptr<platform::RawFile> file = std::move(file_);
  if (!pending_.empty()) WritePending(*file);
  file->Close();
}

void TextFile::WritePending(platform::RawFile& file) {
  // Whatever happens, the buffer is not written twice; it keeps its storage
  // for the next lines.
  struct EmptyAfterwards {
    std::string& bytes;
    ~EmptyAfterwards() { bytes.clear(); }
  } emptyAfterwards{pending_};
  // A torn last line is ended in the same write as ours: should that write
  // fail, the file is cut back and still ends as it did.
  if (file.EndsMidLine()) pending_.insert(0, "\r\n");
  file.Write(pending_);
}

}  // namespace ostrel
