// Control windows as datagram sockets.
//
// A titled window is a datagram socket bound to the socket file named by its
// title ("WINDOW:Ostrel COM3") in the user's folder of named objects
// (posix::ObjectFolder). Another user can neither enter the folder nor take a
// title first, as a window lives in its desktop session on Windows. A title
// names one file, so one socket at most answers to it; the file goes with the
// window, and one left by a killed process is taken over by the next window of
// that title. The walk over the top-level windows is the list of the folder's
// bound sockets, by inode number: there is no stacking order to keep, and a
// walk that goes from one inode number to the next higher one ends even while
// windows come and go. A message is one datagram of its three fields.
//
// A message posted by the window's own reference (the only way to reach one
// without a title) goes into the window's queue in this process instead. The
// thread that created a window receives its messages when it dispatches.
//
// Each datagram carries its sender's credentials, which the kernel attaches
// and the sender cannot forge; what another user sent (root aside) is dropped:
// a socket connected to the window can be handed to a process of another user,
// which could otherwise stop the user's logging with it.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/NativeParts.h"
#include "platform/posix/LocalEndpoint.h"

namespace ostrel::platform {
namespace {

using posix::ScopedFd;

constexpr std::size_t kDatagramSize = 4 + 8 + 8;  // number, wparam, lparam

// Windows of this process get references with the top bit set; the inode
// numbers of the socket files, which name the windows of the walk, never
// reach it.
constexpr WindowRef kLocalTag = WindowRef(1) << (sizeof(WindowRef) * CHAR_BIT - 1);

ScopedFd DatagramSocket() {
  return ScopedFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

bool FromTrustedSender(const ucred& sender) {
  return sender.uid == ::geteuid() || sender.uid == ::getuid() || sender.uid == 0;
}

// The next message that waits at the socket, without waiting; datagrams that
// another user sent, or that are no message, are dropped on the way.
std::optional<WindowMessage> ReceiveOne(int fd) {
  for (;;) {
    unsigned char data[kDatagramSize + 1];
    // Room for the credentials alone: descriptors sent along do not fit, and
    // the kernel closes them rather than handing them over.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
    iovec vector{data, sizeof data};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (size < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    const cmsghdr* part = CMSG_FIRSTHDR(&header);
    ucred sender{};
    if (part == nullptr || part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_CREDENTIALS ||
        part->cmsg_len < CMSG_LEN(sizeof sender)) {
      continue;
    }
    std::memcpy(&sender, CMSG_DATA(part), sizeof sender);
    if (!FromTrustedSender(sender) || static_cast<std::size_t>(size) != kDatagramSize) continue;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    WindowMessage message;
    std::memcpy(&message.Number, data, 4);
    std::memcpy(&wparam, data + 4, 8);
    std::memcpy(&lparam, data + 12, 8);
    message.WParam = static_cast<std::uintptr_t>(wparam);
    message.LParam = static_cast<std::intptr_t>(lparam);
    return message;
  }
}

bool SendTo(std::string_view title, const WindowMessage& message) {
  const auto fileName = posix::FileNameOf(title);
  const auto folder = posix::ObjectFolder::Open();
  if (!fileName || !folder) return false;
  const auto address = folder->AddressOf(*fileName);
  const ScopedFd fd = DatagramSocket();
  if (!address || !fd.Valid()) return false;
  const std::uint64_t wparam = message.WParam;
  const std::int64_t lparam = message.LParam;
  unsigned char data[kDatagramSize];
  std::memcpy(data, &message.Number, 4);
  std::memcpy(data + 4, &wparam, 8);
  std::memcpy(data + 12, &lparam, 8);
  ssize_t sent;
  do {
    sent = ::sendto(fd.Get(), data, sizeof data, MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address->Address), address->Length);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof data);
}

// The windows of all the user's processes by reference: their titles.
std::map<WindowRef, std::string> ListWindows() {
  std::map<WindowRef, std::string> windows;
  const auto folder = posix::ObjectFolder::Open();
  if (!folder) return windows;
  for (const auto& [inode, fileName] : folder->BoundSockets()) {
    if (auto title = posix::ObjectNameOf(fileName)) {
      windows.emplace(static_cast<WindowRef>(inode), std::move(*title));
    }
  }
  return windows;
}

// Wakes a thread that waits for its windows' messages when one is queued for
// them or their sockets change.
struct Waker {
  ScopedFd Fd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

  void Signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(Fd.Get(), &one, sizeof one);
  }
  void Drain() const {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t ignored = ::read(Fd.Get(), &count, sizeof count);
  }
};

std::shared_ptr<Waker> ThisThreadsWaker() {
  thread_local const std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  return waker;
}

struct Window {
  WindowProcedure Procedure;
  std::shared_ptr<Waker> Owner;  // the creating thread's
  std::deque<WindowMessage> Queue;
  std::optional<posix::NamedSocket> Endpoint;  // bound to the title; none while it has none
  std::string Title;

  std::optional<WindowMessage> Take() {
    if (!Queue.empty()) {
      const WindowMessage message = Queue.front();
      Queue.pop_front();
      return message;
    }
    if (!Endpoint) return std::nullopt;
    return ReceiveOne(Endpoint->Get());
  }
};

// Every window of this process.
struct Registry {
  std::mutex Lock;
  std::map<WindowRef, Window> Windows;
  WindowRef NextRef = kLocalTag + 1;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

class PosixControlWindow final : public ControlWindow {
 public:
  explicit PosixControlWindow(WindowRef ref) : ref_(ref) {}

  ~PosixControlWindow() override {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Lock);
    const auto gone = registry.Windows.extract(ref_);
    // An owner waiting on the socket must not keep waiting on a closed one.
    gone.mapped().Owner->Signal();
  }

  WindowRef Ref() const override { return ref_; }

  bool SetTitle(std::string_view title) override {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Lock);
    Window& window = registry.Windows.at(ref_);
    if (title == window.Title) return true;
    std::optional<posix::NamedSocket> endpoint;
    if (!title.empty()) {
      ScopedFd socket = DatagramSocket();
      const int on = 1;
      if (!socket.Valid() || ::setsockopt(socket.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on)) {
        return false;
      }
      // None when another window has the title already.
      endpoint = posix::NamedSocket::Bind(std::move(socket), title);
      if (!endpoint) return false;
    }
    // What waits at the old title stays the window's.
    if (window.Endpoint) {
      while (const auto message = ReceiveOne(window.Endpoint->Get())) {
        window.Queue.push_back(*message);
      }
    }
    window.Endpoint = std::move(endpoint);
    window.Title = title;
    window.Owner->Signal();
    return true;
  }

  std::intptr_t DefaultProcedure(const WindowMessage&) override { return 0; }

 private:
  WindowRef ref_;
};

class PosixWindowSystem final : public WindowSystem {
 public:
  std::unique_ptr<ControlWindow> CreateControlWindow(WindowProcedure procedure) override {
    std::shared_ptr<Waker> owner = ThisThreadsWaker();
    if (!procedure || !owner->Fd.Valid()) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Lock);
    const WindowRef ref = registry.NextRef++;
    registry.Windows.emplace(ref, Window{std::move(procedure), std::move(owner), {}, {}, {}});
    return std::make_unique<PosixControlWindow>(ref);
  }

  std::optional<WindowRef> TopWindow() override {
    const auto windows = ListWindows();
    if (windows.empty()) return std::nullopt;
    return windows.begin()->first;
  }

  std::optional<WindowRef> NextWindow(WindowRef window) override {
    const auto windows = ListWindows();
    const auto next = windows.upper_bound(window);
    if (next == windows.end()) return std::nullopt;
    return next->first;
  }

  int WindowTextLength(WindowRef window) override {
    const auto title = TitleOf(window);
    return title ? static_cast<int>(std::min<std::size_t>(title->size(), INT_MAX - 1)) : 0;
  }

  int WindowText(WindowRef window, char* buffer, int size) override {
    if (buffer == nullptr || size <= 0) return 0;
    const std::string title = TitleOf(window).value_or(std::string());
    const std::size_t count = std::min(title.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, title.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
  }

  bool PostWindowMessage(WindowRef window, const WindowMessage& message) override {
    if ((window & kLocalTag) == 0) {
      const auto title = TitleOf(window);
      return title && SendTo(*title, message);
    }
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Lock);
    const auto found = registry.Windows.find(window);
    if (found == registry.Windows.end()) return false;
    found->second.Queue.push_back(message);
    found->second.Owner->Signal();
    return true;
  }

  bool DispatchOneMessage() override {
    const std::shared_ptr<Waker> waker = ThisThreadsWaker();
    waker->Drain();
    WindowProcedure procedure;
    std::optional<WindowMessage> message;
    {
      Registry& registry = TheRegistry();
      std::lock_guard lock(registry.Lock);
      for (auto& [ref, window] : registry.Windows) {
        if (window.Owner != waker || !(message = window.Take())) continue;
        procedure = window.Procedure;
        break;
      }
    }
    if (!message) return false;
    procedure(*message);
    return true;
  }

  void WaitForMessage(std::optional<std::chrono::milliseconds> limit) override {
    const std::shared_ptr<Waker> waker = ThisThreadsWaker();
    std::vector<pollfd> watched{{waker->Fd.Get(), POLLIN, 0}};
    {
      Registry& registry = TheRegistry();
      std::lock_guard lock(registry.Lock);
      for (const auto& [ref, window] : registry.Windows) {
        if (window.Owner != waker) continue;
        if (!window.Queue.empty()) return;
        if (window.Endpoint) watched.push_back({window.Endpoint->Get(), POLLIN, 0});
      }
    }
    int timeout = -1;
    if (limit) {
      timeout =
          static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit->count(), 0, INT_MAX));
    }
    // Returns early on a signal, which the interface allows.
    ::poll(watched.data(), watched.size(), timeout);
  }

 private:
  static std::optional<std::string> TitleOf(WindowRef window) {
    if ((window & kLocalTag) == 0) {
      auto windows = ListWindows();
      const auto found = windows.find(window);
      if (found == windows.end()) return std::nullopt;
      return std::move(found->second);
    }
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Lock);
    const auto found = registry.Windows.find(window);
    if (found == registry.Windows.end()) return std::nullopt;
    return found->second.Title;
  }
};

}  // namespace

WindowSystem& NativeWindowSystem() {
  static PosixWindowSystem windows;
  return windows;
}

}  // namespace ostrel::platform
