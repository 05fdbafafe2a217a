#include "FakeFiles.h"

#include <stdexcept>

#include "common/IoError.h"

namespace ostrel::test {

namespace {

class MemoryFile : public platform::RawFile {
 public:
  MemoryFile(std::string name, std::shared_ptr<FakeFileSystem::State> state, std::mutex& guard,
             EventLog* events)
      : name_(std::move(name)), state_(std::move(state)), guard_(guard), events_(events) {}

  void Write(std::string_view bytes) override {
    {
      std::lock_guard lock(guard_);
      if (state_->failWrites) throw IoError("write refused: " + name_);
      state_->bytes.append(bytes);
    }
    if (events_ != nullptr) events_->Add(name_ + ": " + std::string(bytes));
  }
  bool EndsMidLine() const override {
    std::lock_guard lock(guard_);
    return !state_->bytes.empty() && state_->bytes.back() != '\n';
  }
  void Close() override {}

 private:
  std::string name_;
  std::shared_ptr<FakeFileSystem::State> state_;
  std::mutex& guard_;
  EventLog* events_;
};

class FailingClose : public platform::RawFile {
 public:
  explicit FailingClose(std::unique_ptr<platform::RawFile> file) : file_(std::move(file)) {}
  void Write(std::string_view bytes) override { file_->Write(bytes); }
  bool EndsMidLine() const override { return file_->EndsMidLine(); }
  void Close() override {
    file_->Close();
    throw IoError("disk went away");
  }

 private:
  std::unique_ptr<platform::RawFile> file_;
};

}  // namespace

bool FakeFileSystem::FolderExists(std::string_view path) const {
  ++Queries;
  std::lock_guard lock(guard_);
  return EveryFolderExists || (path.size() <= MaxPath && Folders.contains(path));
}

bool FakeFileSystem::FileExists(std::string_view path) const {
  std::lock_guard lock(guard_);
  return files_.contains(path);
}

bool FakeFileSystem::CreateFolder(std::string_view path, platform::Failure& why) {
  if (path.size() > MaxPath) {
    why = {platform::FailureKind::Other, "File name too long", std::string(path), {}};
    return false;
  }
  std::lock_guard lock(guard_);
  Created.emplace_back(path);
  if (Unwritable.contains(path)) {
    why = {platform::FailureKind::AccessDenied, "Permission denied", std::string(path), {}};
    return false;
  }
  Folders.emplace(path);
  return true;
}

std::unique_ptr<platform::RawFile> FakeFileSystem::Open(std::string_view path,
                                                        platform::OpenMode mode) {
  if (!OpenFiles) throw IoError("no files here: " + std::string(path));
  std::lock_guard lock(guard_);
  auto found = files_.find(path);
  const bool exists = found != files_.end() || Folders.contains(path);
  if ((mode == platform::OpenMode::CreateNew || mode == platform::OpenMode::CreateNewPrivate) &&
      exists) {
    throw IoError("file exists: " + std::string(path));
  }
  if (mode == platform::OpenMode::Append && !exists) {
    throw IoError("no such file: " + std::string(path));
  }
  if (found == files_.end()) {
    found = files_.emplace(std::string(path), std::make_shared<State>()).first;
  } else if (mode == platform::OpenMode::Create) {
    found->second->bytes.clear();
  }
  return std::make_unique<MemoryFile>(std::string(path), found->second, guard_, events_);
}

std::set<std::string, std::less<>> FakeFileSystem::FileNames() const {
  std::lock_guard lock(guard_);
  std::set<std::string, std::less<>> names;
  for (const auto& [name, state] : files_) names.insert(name);
  return names;
}

std::string FakeFileSystem::Contents(std::string_view path) const {
  std::lock_guard lock(guard_);
  auto found = files_.find(path);
  return found == files_.end() ? std::string() : found->second->bytes;
}

void FakeFileSystem::FailWrites(std::string_view path, bool fail) {
  std::lock_guard lock(guard_);
  auto found = files_.find(path);
  if (found == files_.end()) throw std::logic_error("no such file");
  found->second->failWrites = fail;
}

std::unique_ptr<platform::RawFile> FailingCloseFiles::Open(std::string_view path,
                                                           platform::OpenMode mode) {
  auto file = files_.Open(path, mode);
  if (!path.ends_with(failingSuffix_)) return file;
  return std::make_unique<FailingClose>(std::move(file));
}

}  // namespace ostrel::test
