#pragma once

// Stand-ins for the platform groups that the handler's start-up and shutdown
// use, for running a whole handler in the test process: a command line and
// standard output in memory, a receiver fed by the test, named objects and a
// control window that record what happens to them, each able to refuse or fail.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/IoError.h"
#include "platform/Platform.h"

namespace ostrel::test {

// What happened, in order, across the doubles ("window destroyed", ...).
class TEventLog {
 public:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class TRecordingProcess : public platform::Process {
 public:
  explicit TRecordingProcess(std::vector<std::string> arguments)
      : arguments_(std::move(arguments)) {}

  const std::vector<std::string>& Arguments() const override { return arguments_; }
  std::string InvokedName() const override { return arguments_.front(); }

  void WriteLine(std::string_view line) override {
    std::lock_guard lock(mutex_);
    if (!failAt_.empty() && line.starts_with(failAt_)) throw IoError("standard output closed");
    lines_.emplace_back(line);
  }
  void WriteErrorLine(std::string_view line) noexcept override {
    std::lock_guard lock(mutex_);
    errorLines_.emplace_back(line);
  }

  // Writing a line that begins with this text fails.
  void FailLinesStartingWith(std::string text) {
    std::lock_guard lock(mutex_);
    failAt_ = std::move(text);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> ErrorLines() const {
    std::lock_guard lock(mutex_);
    return errorLines_;
  }

 private:
  std::vector<std::string> arguments_;
  mutable std::mutex mutex_;
  std::string failAt_;
  std::vector<std::string> lines_;
  std::vector<std::string> errorLines_;
};

// The receiver's side of the line: bytes the test sends wait here until the
// port reads them.
class TFeedLine {
 public:
  explicit TFeedLine(TEventLog& events) : events_(events) {}

  void Send(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    arrived_.notify_all();
  }
  bool AllRead() const {
    std::lock_guard lock(mutex_);
    return pending_.empty();
  }
  int OpenCount() const {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  bool IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  friend class TFeedDevice;
  friend class TFeedSerial;

  TEventLog& events_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::uint8_t> pending_;
  bool cancelled_ = false;
  bool open_ = false;
  int opens_ = 0;
};

class TFeedDevice : public platform::SerialDevice {
 public:
  explicit TFeedDevice(TFeedLine& line) : line_(line) {}
  ~TFeedDevice() override { Close(); }

  bool Purge(std::uint32_t) override { return true; }
  bool GetConfig(platform::CommConfig& config) override {
    config = config_;
    return true;
  }
  bool SetConfig(const platform::CommConfig& config) override {
    config_ = config;
    return true;
  }
  bool GetTimeouts(platform::CommTimeouts& timeouts) override {
    timeouts = {};
    return true;
  }
  bool SetTimeouts(const platform::CommTimeouts&) override { return true; }

  platform::ReadOutcome ReadByte(std::uint8_t& byte) override {
    std::unique_lock lock(line_.mutex_);
    // Like a port whose read timeout runs out now and then.
    line_.arrived_.wait_for(lock, std::chrono::milliseconds(50),
                            [&] { return !line_.pending_.empty() || line_.cancelled_; });
    if (line_.cancelled_) {
      line_.cancelled_ = false;
      return platform::ReadOutcome::NoByte;
    }
    if (line_.pending_.empty()) return platform::ReadOutcome::NoByte;
    byte = line_.pending_.front();
    line_.pending_.pop_front();
    return platform::ReadOutcome::Byte;
  }
  void CancelRead() override {
    std::lock_guard lock(line_.mutex_);
    line_.cancelled_ = true;
    line_.arrived_.notify_all();
  }
  bool Close() override {
    {
      std::lock_guard lock(line_.mutex_);
      if (!line_.open_) return true;
      line_.open_ = false;
    }
    line_.events_.Add("port closed");
    return true;
  }

 private:
  TFeedLine& line_;
  platform::CommConfig config_{.BaudRate = 4800};
};

class TFeedSerial : public platform::SerialDevices {
 public:
  explicit TFeedSerial(TFeedLine& line) : line_(line) {}
  std::unique_ptr<platform::SerialDevice> Open(std::string_view, bool) override {
    std::lock_guard lock(line_.mutex_);
    if (line_.open_) return nullptr;  // exclusive, as a COM port is
    line_.open_ = true;
    ++line_.opens_;
    return std::make_unique<TFeedDevice>(line_);
  }

 private:
  TFeedLine& line_;
};

class TRecordedObject : public platform::KernelObject {
 public:
  TRecordedObject(TEventLog& events, std::string name) : events_(events), name_(std::move(name)) {}
  ~TRecordedObject() override { events_.Add("closed " + name_); }

 private:
  TEventLog& events_;
  std::string name_;
};

// Named objects: the instance mutex is recorded; MWconn is never there.
class TRecordingObjects : public platform::NamedObjects {
 public:
  explicit TRecordingObjects(TEventLog& events) : events_(events) {}

  bool RefuseMutex = false;
  bool FailOnSemaphore = false;

  std::unique_ptr<platform::KernelObject> CreateMutexObject(std::string_view name, bool) override {
    if (RefuseMutex) return nullptr;
    events_.Add("created " + std::string(name));
    return std::make_unique<TRecordedObject>(events_, std::string(name));
  }
  std::unique_ptr<platform::KernelObject> OpenMutexObject(std::string_view, std::uint32_t,
                                                          bool) override {
    return nullptr;
  }
  std::unique_ptr<platform::KernelObject> OpenSemaphoreObject(std::string_view, std::uint32_t,
                                                              bool) override {
    if (FailOnSemaphore) throw std::runtime_error("semaphore lookup failed");
    return nullptr;
  }
  std::unique_ptr<platform::FileMapping> OpenFileMappingObject(std::string_view, std::uint32_t,
                                                               bool) override {
    return nullptr;
  }

 private:
  TEventLog& events_;
};

// One thread's message queue, with the control windows made on it.
class TQueueWindows : public platform::WindowSystem {
 public:
  static constexpr std::intptr_t kDefaultResult = 77;

  explicit TQueueWindows(TEventLog& events) : events_(events) {}

  bool RefuseWindow = false;

  std::unique_ptr<platform::ControlWindow> CreateControlWindow(
      platform::WindowProcedure procedure) override {
    if (RefuseWindow) return nullptr;
    std::lock_guard lock(mutex_);
    procedure_ = std::move(procedure);
    events_.Add("window created");
    return std::make_unique<TWindow>(*this);
  }
  std::optional<platform::WindowRef> TopWindow() override { return std::nullopt; }
  std::optional<platform::WindowRef> NextWindow(platform::WindowRef) override {
    return std::nullopt;
  }
  int WindowTextLength(platform::WindowRef) override { return 0; }
  int WindowText(platform::WindowRef, char*, int) override { return 0; }

  bool PostWindowMessage(platform::WindowRef, const platform::WindowMessage& message) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(message);
    posted_.notify_all();
    return true;
  }
  bool DispatchOneMessage() override {
    platform::WindowMessage message;
    platform::WindowProcedure procedure;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty() || !procedure_) return false;
      message = queue_.front();
      queue_.pop_front();
      procedure = procedure_;
    }
    const std::intptr_t result = procedure(message);
    std::lock_guard lock(mutex_);
    results_.push_back(result);
    return true;
  }
  void WaitForMessage(std::optional<std::chrono::milliseconds> limit) override {
    std::unique_lock lock(mutex_);
    if (limit) {
      posted_.wait_for(lock, *limit, [&] { return !queue_.empty(); });
    } else {
      posted_.wait(lock, [&] { return !queue_.empty(); });
    }
  }

  std::string Title() const {
    std::lock_guard lock(mutex_);
    return title_;
  }
  std::vector<std::intptr_t> Results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }

 private:
  class TWindow : public platform::ControlWindow {
   public:
    explicit TWindow(TQueueWindows& owner) : owner_(owner) {}
    ~TWindow() override {
      {
        std::lock_guard lock(owner_.mutex_);
        owner_.procedure_ = nullptr;
      }
      owner_.events_.Add("window destroyed");
    }
    platform::WindowRef Ref() const override { return 1; }
    bool SetTitle(std::string_view title) override {
      std::lock_guard lock(owner_.mutex_);
      owner_.title_ = title;
      return true;
    }
    std::intptr_t DefaultProcedure(const platform::WindowMessage&) override {
      return kDefaultResult;
    }

   private:
    TQueueWindows& owner_;
  };

  TEventLog& events_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<platform::WindowMessage> queue_;
  platform::WindowProcedure procedure_;
  std::string title_;
  std::vector<std::intptr_t> results_;
};

// The system's files, except that closing a file whose name ends with
// `failingSuffix` fails (after its data were written).
class TFailingCloseFiles : public platform::FileSystem {
 public:
  TFailingCloseFiles(platform::FileSystem& files, std::string failingSuffix)
      : files_(files), failingSuffix_(std::move(failingSuffix)) {}

  std::string_view FolderSeparators() const override { return files_.FolderSeparators(); }
  bool FolderExists(std::string_view path) const override { return files_.FolderExists(path); }
  bool FileExists(std::string_view path) const override { return files_.FileExists(path); }
  bool SameFile(std::string_view first, std::string_view second) const override {
    return files_.SameFile(first, second);
  }
  bool CreateFolder(std::string_view path) override { return files_.CreateFolder(path); }
  std::unique_ptr<platform::RawFile> Open(std::string_view path, platform::OpenMode mode) override {
    auto file = files_.Open(path, mode);
    if (!path.ends_with(failingSuffix_)) return file;
    return std::make_unique<TFailingClose>(std::move(file));
  }

 private:
  class TFailingClose : public platform::RawFile {
   public:
    explicit TFailingClose(std::unique_ptr<platform::RawFile> file) : file_(std::move(file)) {}
    void Write(std::string_view bytes) override { file_->Write(bytes); }
    bool EndsMidLine() const override { return file_->EndsMidLine(); }
    void Close() override {
      file_->Close();
      throw IoError("disk went away");
    }

   private:
    std::unique_ptr<platform::RawFile> file_;
  };

  platform::FileSystem& files_;
  std::string failingSuffix_;
};

}  // namespace ostrel::test
