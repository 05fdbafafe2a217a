#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrel {

// A bound callback slot that one thread may assign while another raises it.
//
// Every assignment publishes a new, immutable callback through one atomic
// pointer, so a raising thread sees either the old callback, the new one or
// none, never a half-written one. Replaced callbacks are retained until the
// slot itself is destroyed: assignments happen a handful of times per run,
// while raising is on the hot path and must cost no more than a load.
template <class... Args>
class TEvent {
 public:
  using Callback = std::function<void(Args...)>;

  TEvent() = default;
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  // Binds a method of an object, e.g. Assign(this, &T::HandleRMC).
  template <class T, class R, class... P>
  void Assign(T* object, R (T::*method)(P...)) {
    Assign(Callback([object, method](Args... args) { (object->*method)(args...); }));
  }

  void Assign(Callback callback) {
    if (!callback) {
      Clear();
      return;
    }
    auto owned = std::make_unique<const Callback>(std::move(callback));
    const Callback* published = owned.get();
    {
      std::lock_guard lock(retainedGuard_);
      retained_.push_back(std::move(owned));
    }
    current_.store(published, std::memory_order_release);
  }

  void Clear() { current_.store(nullptr, std::memory_order_release); }

  bool Assigned() const { return current_.load(std::memory_order_acquire) != nullptr; }

  // Calls the callback if one is assigned; returns whether it was.
  bool Raise(Args... args) const {
    const Callback* callback = current_.load(std::memory_order_acquire);
    if (callback == nullptr) return false;
    (*callback)(std::forward<Args>(args)...);
    return true;
  }

 private:
  std::atomic<const Callback*> current_{nullptr};
  std::mutex retainedGuard_;
  std::vector<std::unique_ptr<const Callback>> retained_;
};

}  // namespace ostrel
