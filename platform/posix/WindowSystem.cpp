// Control windows as local endpoints.
//
// A control window is a datagram socket. Once it has a title it is bound to
// the socket file named by that title ("WINDOW:Ostrel COM3") in the user's
// folder of named objects (posix::ObjectFolder), where the user's other
// processes find it and send it messages; other users can neither enter the
// folder nor take a title first, as a window lives in its desktop session on
// Windows. The file goes with the window, and one left by a killed process is
// taken over by the next window of that title. The walk over the top-level
// windows is a walk over the folder's bound sockets, newest first as far as
// the files' times tell (the top of the Z order is the window created last).
// A message is one datagram of fixed size; the thread that created the window
// receives it when it dispatches its messages.
//
// The receiving side still checks who sent each datagram (the kernel
// attaches the sender's credentials, which the sender cannot forge) and drops
// what comes from another user, root aside: a socket connected to the window
// can be handed to a process of another user, which could otherwise stop the
// user's logging with it.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
// numbers of the socket files, which identify the windows in the walk, never
// reach it.
constexpr WindowRef kLocalTag = WindowRef(1) << (sizeof(WindowRef) * CHAR_BIT - 1);

void Encode(const WindowMessage& message, unsigned char* out) {
  const std::uint64_t wparam = message.WParam;
  const std::int64_t lparam = message.LParam;
  std::memcpy(out, &message.Number, 4);
  std::memcpy(out + 4, &wparam, 8);
  std::memcpy(out + 12, &lparam, 8);
}

WindowMessage Decode(const unsigned char* in) {
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  WindowMessage message;
  std::memcpy(&message.Number, in, 4);
  std::memcpy(&wparam, in + 4, 8);
  std::memcpy(&lparam, in + 12, 8);
  message.WParam = static_cast<std::uintptr_t>(wparam);
  message.LParam = static_cast<std::intptr_t>(lparam);
  return message;
}

ScopedFd DatagramSocket() {
  return ScopedFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

bool FromTrustedSender(const ucred& sender) {
  return sender.uid == ::geteuid() || sender.uid == ::getuid() || sender.uid == 0;
}

enum class Received { Nothing, Refused, Accepted };

// Takes one datagram from the socket without waiting.
Received ReceiveOne(int fd, WindowMessage& message) {
  unsigned char data[kDatagramSize + 1];
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(8 * sizeof(int))];
  iovec vector{data, sizeof data};
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t size;
  do {
    size = ::recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (size < 0 && errno == EINTR);
  if (size < 0) return Received::Nothing;

  std::optional<ucred> sender;
  for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr; part = CMSG_NXTHDR(&header, part)) {
    if (part->cmsg_level != SOL_SOCKET) continue;
    if (part->cmsg_type == SCM_CREDENTIALS && part->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred credentials;
      std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
      sender = credentials;
    } else if (part->cmsg_type == SCM_RIGHTS) {
      // Descriptors nobody asked for are closed at once.
      const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int passed;
        std::memcpy(&passed, CMSG_DATA(part) + i * sizeof(int), sizeof passed);
        const ScopedFd unwanted(passed);
      }
    }
  }
  if (!sender || !FromTrustedSender(*sender)) return Received::Refused;
  if (static_cast<std::size_t>(size) != kDatagramSize || (header.msg_flags & MSG_TRUNC) != 0) {
    return Received::Refused;
  }
  message = Decode(data);
  return Received::Accepted;
}

// The message queue of one thread: messages posted to its untitled windows
// and those taken over from a retitled window's old endpoint, and the
// descriptor that wakes the thread when something arrives there.
struct ThreadQueue {
  ScopedFd Wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::deque<std::pair<WindowRef, WindowMessage>> Pending;  // guarded by the registry

  void Signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(Wake.Get(), &one, sizeof one);
  }
  void Drain() const {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t ignored = ::read(Wake.Get(), &count, sizeof count);
  }
};

std::shared_ptr<ThreadQueue> CurrentQueue() {
  thread_local const std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
  return queue;
}

struct WindowState {
  WindowRef Ref = 0;
  WindowProcedure Procedure;
  std::shared_ptr<ThreadQueue> Owner;
  std::optional<posix::NamedSocket> Endpoint;  // bound to the title; none while it has none
  std::string Title;
};

// Every window of this process.
class Registry {
 public:
  std::mutex Lock;
  std::map<WindowRef, std::shared_ptr<WindowState>> Windows;
  WindowRef NextRef = kLocalTag + 1;
};

// A window of any process as the walk finds it.
struct ListedWindow {
  WindowRef Ref = 0;  // the inode number of its socket file
  std::string Title;
  std::string FileName;
};

// The listing taken by the calling thread's last TopWindow, newest first; a
// walk goes on from it, so walks of two threads do not disturb each other.
std::vector<ListedWindow>& ThreadWalk() {
  thread_local std::vector<ListedWindow> walk;
  return walk;
}

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

class PosixControlWindow final : public ControlWindow {
 public:
  explicit PosixControlWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

  ~PosixControlWindow() override {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Lock);
    registry.Windows.erase(state_->Ref);
    auto& pending = state_->Owner->Pending;
    std::erase_if(pending, [&](const auto& entry) { return entry.first == state_->Ref; });
    state_->Endpoint.reset();
    // An owner waiting on the endpoint must not keep waiting on a closed descriptor.
    state_->Owner->Signal();
  }

  WindowRef Ref() const override { return state_->Ref; }

  bool SetTitle(std::string_view title) override {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Lock);
    if (title == state_->Title) return true;
    std::optional<posix::NamedSocket> endpoint;
    if (!title.empty()) {
      ScopedFd socket = DatagramSocket();
      if (!socket.Valid()) return false;
      const int on = 1;
      if (::setsockopt(socket.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return false;
      // None when another window has the title already.
      endpoint = posix::NamedSocket::Bind(std::move(socket), title);
      if (!endpoint) return false;
    }
    // What waits at the old endpoint moves to the thread's queue.
    if (state_->Endpoint) {
      WindowMessage message;
      for (Received outcome;
           (outcome = ReceiveOne(state_->Endpoint->Get(), message)) != Received::Nothing;) {
        if (outcome == Received::Accepted) {
          state_->Owner->Pending.emplace_back(state_->Ref, message);
        }
      }
    }
    state_->Endpoint = std::move(endpoint);
    state_->Title = title;
    state_->Owner->Signal();
    return true;
  }

  std::intptr_t DefaultProcedure(const WindowMessage&) override { return 0; }

 private:
  std::shared_ptr<WindowState> state_;
};

class PosixWindowSystem final : public WindowSystem {
 public:
  std::unique_ptr<ControlWindow> CreateControlWindow(WindowProcedure procedure) override {
    if (!procedure) return nullptr;
    auto state = std::make_shared<WindowState>();
    state->Procedure = std::move(procedure);
    state->Owner = CurrentQueue();
    if (!state->Owner->Wake.Valid()) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Lock);
    state->Ref = registry.NextRef++;
    registry.Windows.emplace(state->Ref, state);
    return std::make_unique<PosixControlWindow>(std::move(state));
  }

  std::optional<WindowRef> TopWindow() override {
    std::vector<ListedWindow>& walk = ThreadWalk();
    walk = ListWindows();
    if (walk.empty()) return std::nullopt;
    return walk.front().Ref;
  }

  std::optional<WindowRef> NextWindow(WindowRef window) override {
    const auto& walk = ThreadWalk();
    const auto at = std::find_if(walk.begin(), walk.end(),
                                 [&](const auto& listed) { return listed.Ref == window; });
    if (at == walk.end() || std::next(at) == walk.end()) return std::nullopt;
    return std::next(at)->Ref;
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
    if ((window & kLocalTag) != 0) {
      // A window of this process, by its own reference: straight into the
      // owning thread's queue.
      Registry& registry = TheRegistry();
      std::lock_guard lock(registry.Lock);
      const auto found = registry.Windows.find(window);
      if (found == registry.Windows.end()) return false;
      found->second->Owner->Pending.emplace_back(window, message);
      found->second->Owner->Signal();
      return true;
    }
    const auto listed = FindInWalk(window);
    if (!listed) return false;
    return SendTo(listed->FileName, message);
  }

  bool DispatchOneMessage() override {
    const std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    queue->Drain();
    WindowProcedure procedure;
    WindowMessage message;
    if (!TakeOne(*queue, procedure, message)) return false;
    if (procedure) procedure(message);
    return true;
  }

  void WaitForMessage(std::optional<std::chrono::milliseconds> limit) override {
    const std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::vector<pollfd> watched{{queue->Wake.Get(), POLLIN, 0}};
    {
      Registry& registry = TheRegistry();
      std::lock_guard lock(registry.Lock);
      if (!queue->Pending.empty()) return;
      for (const auto& [ref, state] : registry.Windows) {
        if (state->Owner == queue && state->Endpoint) {
          watched.push_back({state->Endpoint->Get(), POLLIN, 0});
        }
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
  // The windows of all the user's processes: the bound sockets of the
  // folder, newest first.
  static std::vector<ListedWindow> ListWindows() {
    std::vector<ListedWindow> windows;
    const auto folder = posix::ObjectFolder::Open();
    if (!folder) return windows;
    std::vector<posix::ObjectFolder::Entry> entries = folder->List();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      if (a.Changed.tv_sec != b.Changed.tv_sec) return a.Changed.tv_sec > b.Changed.tv_sec;
      if (a.Changed.tv_nsec != b.Changed.tv_nsec) return a.Changed.tv_nsec > b.Changed.tv_nsec;
      return a.Inode > b.Inode;
    });
    for (const auto& entry : entries) {
      if (entry.Type != S_IFSOCK) continue;
      auto title = posix::ObjectNameOf(entry.FileName);
      // A file left by a killed process is no window.
      if (!title || !folder->IsBound(entry.FileName)) continue;
      windows.push_back({static_cast<WindowRef>(entry.Inode), std::move(*title), entry.FileName});
    }
    return windows;
  }

  // A window the walk has listed; one the last walk did not list is looked
  // up in a fresh listing.
  static std::optional<ListedWindow> FindInWalk(WindowRef window) {
    auto matches = [&](const auto& listed) { return listed.Ref == window; };
    const auto& walk = ThreadWalk();
    const auto at = std::find_if(walk.begin(), walk.end(), matches);
    if (at != walk.end()) return *at;
    const std::vector<ListedWindow> fresh = ListWindows();
    const auto found = std::find_if(fresh.begin(), fresh.end(), matches);
    if (found != fresh.end()) return *found;
    return std::nullopt;
  }

  static std::optional<std::string> TitleOf(WindowRef window) {
    if ((window & kLocalTag) != 0) {
      Registry& registry = TheRegistry();
      std::lock_guard lock(registry.Lock);
      const auto found = registry.Windows.find(window);
      if (found == registry.Windows.end()) return std::nullopt;
      return found->second->Title;
    }
    const auto listed = FindInWalk(window);
    if (!listed) return std::nullopt;
    return listed->Title;
  }

  static bool SendTo(std::string_view fileName, const WindowMessage& message) {
    const auto folder = posix::ObjectFolder::Open();
    if (!folder) return false;
    const auto address = folder->AddressOf(fileName);
    if (!address) return false;
    const ScopedFd fd = DatagramSocket();
    if (!fd.Valid()) return false;
    unsigned char data[kDatagramSize];
    Encode(message, data);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address->Address);
    ssize_t sent;
    do {
      sent =
          ::sendto(fd.Get(), data, sizeof data, MSG_DONTWAIT | MSG_NOSIGNAL, raw, address->Length);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof data);
  }

  // One message for the calling thread: posted ones first, then what waits at
  // its windows' endpoints. Refused datagrams are dropped on the way.
  static bool TakeOne(ThreadQueue& queue, WindowProcedure& procedure, WindowMessage& message) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.Lock);
    if (!queue.Pending.empty()) {
      const auto [ref, posted] = queue.Pending.front();
      queue.Pending.pop_front();
      const auto found = registry.Windows.find(ref);
      if (found != registry.Windows.end()) procedure = found->second->Procedure;
      message = posted;
      return true;
    }
    for (const auto& [ref, state] : registry.Windows) {
      if (state->Owner.get() != &queue || !state->Endpoint) continue;
      for (;;) {
        const Received outcome = ReceiveOne(state->Endpoint->Get(), message);
        if (outcome == Received::Nothing) break;
        if (outcome == Received::Accepted) {
          procedure = state->Procedure;
          return true;
        }
      }
    }
    return false;
  }
};

}  // namespace

WindowSystem& NativeWindowSystem() {
  static PosixWindowSystem windows;
  return windows;
}

}  // namespace ostrel::platform
