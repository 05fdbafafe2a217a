#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/NativeParts.h"

namespace ostrel::platform {
namespace {

constexpr const char* kWindowClass = "OstrelControlWindow";

HWND ToHandle(WindowRef window) {
  return reinterpret_cast<HWND>(window);
}
WindowRef ToRef(HWND window) {
  return reinterpret_cast<WindowRef>(window);
}

class Win32ControlWindow;

// The class's window procedure hands each message to the window object. The
// messages of creation and destruction, while no object is attached, go to
// DefWindowProcA: the owner's procedure is not ready for them yet (or any
// more).
LRESULT CALLBACK RouteMessage(HWND window, UINT number, WPARAM wparam, LPARAM lparam);

bool RegisterWindowClass() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RouteMessage;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    registered =
        ::RegisterClassExA(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  });
  return registered;
}

struct WindowDestroyer {
  void operator()(HWND window) const { ::DestroyWindow(window); }
};
using ScopedWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

class Win32ControlWindow final : public ControlWindow {
 public:
  Win32ControlWindow(ScopedWindow window, WindowProcedure procedure)
      : window_(std::move(window)), procedure_(std::move(procedure)) {
    ::SetWindowLongPtrA(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  // Detached before the window goes (window_ is destroyed after this body).
  ~Win32ControlWindow() override { ::SetWindowLongPtrA(window_.get(), GWLP_USERDATA, 0); }

  WindowRef Ref() const override { return ToRef(window_.get()); }

  bool SetTitle(std::string_view title) override {
    return ::SetWindowTextA(window_.get(), std::string(title).c_str()) != FALSE;
  }

  std::intptr_t DefaultProcedure(const WindowMessage& message) override {
    return ::DefWindowProcA(window_.get(), message.Number, message.WParam, message.LParam);
  }

  LRESULT Deliver(UINT number, WPARAM wparam, LPARAM lparam) {
    return procedure_(WindowMessage{number, wparam, lparam});
  }

 private:
  ScopedWindow window_;
  WindowProcedure procedure_;
};

LRESULT CALLBACK RouteMessage(HWND window, UINT number, WPARAM wparam, LPARAM lparam) {
  auto* owner = reinterpret_cast<Win32ControlWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (owner == nullptr) return ::DefWindowProcA(window, number, wparam, lparam);
  return owner->Deliver(number, wparam, lparam);
}

class Win32WindowSystem final : public WindowSystem {
 public:
  std::unique_ptr<ControlWindow> CreateControlWindow(WindowProcedure procedure) override {
    if (!procedure || !RegisterWindowClass()) return nullptr;
    // A top-level window that is never shown: a tool window (no taskbar
    // button), popup style, no size, no parent, no menu.
    ScopedWindow window(::CreateWindowExA(WS_EX_TOOLWINDOW, kWindowClass, "", WS_POPUP, 0, 0, 0, 0,
                                          nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr));
    if (!window) return nullptr;
    return std::make_unique<Win32ControlWindow>(std::move(window), std::move(procedure));
  }

  std::optional<WindowRef> TopWindow() override {
    HWND top = ::GetTopWindow(nullptr);
    if (top == nullptr) return std::nullopt;
    return ToRef(top);
  }

  std::optional<WindowRef> NextWindow(WindowRef window) override {
    HWND next = ::GetWindow(ToHandle(window), GW_HWNDNEXT);
    if (next == nullptr) return std::nullopt;
    return ToRef(next);
  }

  int WindowTextLength(WindowRef window) override {
    return ::GetWindowTextLengthA(ToHandle(window));
  }

  int WindowText(WindowRef window, char* buffer, int size) override {
    return ::GetWindowTextA(ToHandle(window), buffer, size);
  }

  bool PostWindowMessage(WindowRef window, const WindowMessage& message) override {
    return ::PostMessageA(ToHandle(window), message.Number, message.WParam, message.LParam) !=
           FALSE;
  }

  bool DispatchOneMessage() override {
    MSG message;
    if (!::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
    return true;
  }

  void WaitForMessage(std::optional<std::chrono::milliseconds> limit) override {
    DWORD timeout = INFINITE;
    if (limit) {
      const auto count = limit->count();
      timeout = count <= 0 ? 0 : count >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(count);
    }
    // MWMO_INPUTAVAILABLE: input that is queued but was already seen by an
    // earlier peek also ends the wait.
    ::MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
};

}  // namespace

WindowSystem& NativeWindowSystem() {
  static Win32WindowSystem windows;
  return windows;
}

}  // namespace ostrel::platform
