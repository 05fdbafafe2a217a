#pragma once

#include <cstddef>
#include <vector>

namespace ostrel {

// Storage that the decoder keeps from one line to the next, so that decoding
// allocates nothing once it has seen the longest usual sentence.
//
// A lease hands the kept storage to one user at a time. A nested user (a
// subscriber that decodes another line from inside an event of this decoder)
// gets storage of its own instead, so the views the outer call still hands out
// are never overwritten or freed under it.
template <class T, std::size_t InitialCapacity, std::size_t RetainedCapacity>
class TScratchVector {
 public:
  class TLease {
   public:
    explicit TLease(TScratchVector& owner) : Owner_(owner.InUse_ ? nullptr : &owner) {
      if (Owner_ == nullptr) return;
      // Reserved before claiming, so that a failure leaves the storage free.
      if (Owner_->Items_.capacity() < InitialCapacity) Owner_->Items_.reserve(InitialCapacity);
      Owner_->InUse_ = true;
    }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;

    ~TLease() {
      if (Owner_ == nullptr) return;
      std::vector<T>& items = Owner_->Items_;
      items.clear();
      // One pathological line must not pin its storage for the rest of the run.
      if (items.capacity() > RetainedCapacity) std::vector<T>().swap(items);
      Owner_->InUse_ = false;
    }

    std::vector<T>& Items() { return Owner_ != nullptr ? Owner_->Items_ : Own_; }

   private:
    TScratchVector* Owner_;
    std::vector<T> Own_;
  };

 private:
  std::vector<T> Items_;
  bool InUse_ = false;
};

}  // namespace ostrel
