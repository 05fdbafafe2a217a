// The device behind the port is one end of a null-modem cable that
// tests/support/nullmodem.py lays between pseudo-terminals: bytes written to
// the other end (COM kPort+1) arrive at the port, and the helper answers
// questions about the device on its control port.
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "serial/TestLine.h"

namespace ostrel::test {

namespace {

constexpr std::uint8_t kFarEnd = TestLine::kPort + 1;
constexpr std::uint8_t kControlPort = 59;

// The prefix is needed for COM numbers above 9, as both ports opened here are. Share mode 0 asks
// for sole use.
HANDLE OpenPort(std::uint8_t number) {
  const std::string name = "\\\\.\\COM" + std::to_string(number);
  const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error(name +
                             " is missing: run the tests through tests/support/nullmodem.py");
  }
  return handle;
}

void WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile may take only part of the bytes, and the rest goes round again. Success with
    // nothing written counts as a failure, or the loop might never end.
    if (::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ==
            0 ||
        written == 0) {
      throw std::runtime_error("writing to the far end failed");
    }
    bytes.remove_prefix(written);
  }
}

// The helper's control port: one command line out, one answer line back.
class Control {
 public:
  Control() : handle_(OpenPort(kControlPort)) {
    COMMTIMEOUTS timeouts{};
    // Milliseconds for each ReadFile; with every timeout zero a silent helper would block the
    // tests forever. When the time is up the read succeeds with a count of 0, which Ask takes as
    // no answer.
    timeouts.ReadTotalTimeoutConstant = 20000;
    ::SetCommTimeouts(handle_, &timeouts);
  }

  // Asking "baud" sends "baud 40" and a newline, and returns the answer without its newline.
  // Answers do not name their question, so calls must not overlap.
  std::string Ask(const std::string& command) {
    WriteAll(handle_, command + " " + std::to_string(TestLine::kPort) + "\n");
    std::string answer;
    for (;;) {
      char c = 0;
      DWORD count = 0;
      if (::ReadFile(handle_, &c, 1, &count, nullptr) == 0 || count == 0) {
        throw std::runtime_error("the null-modem helper did not answer " + command);
      }
      if (c == '\n') return answer;
      answer += c;
    }
  }

 private:
  HANDLE handle_;
};

// The control port is opened at the first question and then shared by every CableLine.
Control& TheControl() {
  static Control control;
  return control;
}

class CableLine : public TestLine {
 public:
  // The far end's handle is kept through Unplug and PlugIn, so Send goes on using it for the new
  // device.
  CableLine() : farEnd_(OpenPort(kFarEnd)) { PlugIn(); }
  ~CableLine() override { ::CloseHandle(farEnd_); }

  void Send(std::string_view bytes) override { WriteAll(farEnd_, bytes); }
  void Unplug() override { TheControl().Ask("unplug"); }
  void PlugIn() override { TheControl().Ask("plugin"); }
  std::uint32_t DeviceBaudRate() override { return std::stoul(TheControl().Ask("baud")); }

  bool WaitUntilQueued(std::size_t count) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // Compared as text and exactly: a queue that stays longer than count ends in false after 20
      // seconds.
      if (TheControl().Ask("queued") == std::to_string(count)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string OpenAccess() override { return TheControl().Ask("access"); }

  // Any reason but null makes the test of a second opener skip itself.
  const char* SecondOpenerAdmitted() const override {
    return "Wine does not apply share mode 0 to COM ports; Windows' serial drivers do";
  }

 private:
  HANDLE farEnd_;
};

}  // namespace

std::unique_ptr<TestLine> TestLine::Plug() {
  return std::make_unique<CableLine>();
}

}  // namespace ostrel::test
