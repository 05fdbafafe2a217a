#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel {

// Cuts a byte stream into lines at a separator (CR LF unless set otherwise),
// the separator removed. Bytes may come one at a time or in chunks of any
// size: the lines are the same either way.
//
// A line ends only at the whole separator: with CR LF a CR alone stays part
// of the line, and LF CR ends nothing. An empty separator makes every byte a
// line of its own. A line longer than the bound is dropped whole, up to and
// including the separator that ends it; framing goes on with the next line.
//
// Between pushes the framer keeps the unfinished line, at most the bound plus
// the separator's length, besides the bytes of the lines it has just
// delivered; its storage is reused from line to line.
class TLineFramer {
 public:
  static constexpr std::size_t DefaultMaxLineLength = 64 * 1024;

  explicit TLineFramer(std::string_view separator = "\r\n",
                       std::size_t maxLineLength = DefaultMaxLineLength);

  // Keeps the unfinished line; it ends at the new separator.
  void SetSeparator(std::string_view separator);
  const std::string& Separator() const { return Separator_; }
  std::size_t MaxLineLength() const { return MaxLineLength_; }

  // Calls onLine(std::string_view) for every line the bytes complete. A line
  // leaves the framer before onLine sees it, so a receiver that throws never
  // gets it again from TakeRest; the bytes of the chunk after that line are
  // then not framed. The view is valid only during the call.
  template <class OnLine>
  void Push(std::string_view bytes, OnLine&& onLine);
  // Push of a single byte, the port's case.
  template <class OnLine>
  void PushByte(char byte, OnLine&& onLine);

  // The unfinished line, which the framer then forgets; empty when there is
  // none or when it is the end of a dropped over-long line, which is no line
  // of its own. Valid until the next call of any other member.
  std::string_view TakeRest();

  // Forgets the unfinished line, also the end of an over-long one.
  void Clear();

 private:
  void DropDelivered();
  template <class OnLine>
  std::string_view CutFromInput(std::string_view bytes, OnLine& onLine);
  template <class OnLine>
  void CutFromBuffer(OnLine& onLine);
  template <class OnLine>
  [[gnu::noinline]] void PushByteSlowly(char byte, OnLine& onLine);
  // The most the unfinished line may hold, its separator's beginning included.
  std::size_t KeepAtMost() const {
    return (Skipping_ ? 0 : MaxLineLength_) + Separator_.size() - 1;
  }
  void KeepWithinBound();
  void DropOverlong();
  // The bytes kept: the storage's first Length_.
  std::string_view Kept() const { return {Buffer_.data(), Length_}; }
  void Keep(std::string_view bytes);

  std::string Separator_;
  std::size_t MaxLineLength_;
  // The storage, all of its capacity in use so that a byte is kept with a
  // store and no test for growth; the bytes kept are its first Length_. The
  // unfinished line starts at Start_; the bytes before it are lines already
  // delivered, removed at the next push so that a view handed out stays
  // valid during its delivery.
  std::string Buffer_;
  std::size_t Length_ = 0;
  std::size_t Start_ = 0;
  // No separator starts before this position of Buffer_, so a push searches
  // only where its bytes can complete one.
  std::size_t SearchFrom_ = 0;
  // Set while the rest of an over-long line is being skipped.
  bool Skipping_ = false;
};

template <class OnLine>
void TLineFramer::Push(std::string_view bytes, OnLine&& onLine) {
  if (Separator_.empty()) {
    for (std::size_t i = 0; i < bytes.size(); ++i) onLine(bytes.substr(i, 1));
    return;
  }
  if (bytes.size() == 1) {
    PushByte(bytes.front(), onLine);
    return;
  }
  while (!bytes.empty()) {
    if (Start_ != 0) DropDelivered();
    if (Length_ == 0) bytes = CutFromInput(bytes, onLine);
    // Up to the first separator that lies wholly in the input: one that
    // begins in the kept bytes ends no later.
    std::size_t take = bytes.size();
    if (bytes.size() >= Separator_.size()) {
      const std::size_t found = bytes.find(Separator_);
      if (found != std::string_view::npos) take = found + Separator_.size();
    }
    Keep(bytes.substr(0, take));
    bytes.remove_prefix(take);
    CutFromBuffer(onLine);
    KeepWithinBound();
  }
}

// Once per byte of the port. Only a byte that is the separator's last can
// complete one; any other is only kept, and while the line has room in the
// storage that is all it costs: the rest is out of line.
template <class OnLine>
void TLineFramer::PushByte(char byte, OnLine&& onLine) {
  if (!Separator_.empty() && byte != Separator_.back() && Start_ == 0 && Length_ < Buffer_.size() &&
      Length_ < KeepAtMost()) {
    Buffer_[Length_++] = byte;
    return;
  }
  PushByteSlowly(byte, onLine);
}

// SearchFrom_ stays where it was for a byte that is only kept: no separator
// can end before the byte that ends it, so the search at the next separator's
// last byte finds only what this one would have.
template <class OnLine>
void TLineFramer::PushByteSlowly(char byte, OnLine& onLine) {
  if (Separator_.empty()) {
    onLine(std::string_view(&byte, 1));
    return;
  }
  if (Start_ != 0) DropDelivered();
  Keep(std::string_view(&byte, 1));
  if (byte == Separator_.back()) {
    CutFromBuffer(onLine);
    KeepWithinBound();
  } else if (Length_ > KeepAtMost()) {
    DropOverlong();
  }
}

// With nothing kept, whole lines are cut straight out of the input, without a
// copy; returns what follows the last separator.
template <class OnLine>
std::string_view TLineFramer::CutFromInput(std::string_view bytes, OnLine& onLine) {
  for (std::size_t end = bytes.find(Separator_); end != std::string_view::npos;
       end = bytes.find(Separator_)) {
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + Separator_.size());
    if (Skipping_) {
      Skipping_ = false;
    } else if (line.size() <= MaxLineLength_) {
      onLine(line);
    }
  }
  return bytes;
}

inline void TLineFramer::KeepWithinBound() {
  const std::size_t partLength = Separator_.size() - 1;  // of a separator still to complete
  // Only a byte still to come can complete a separator that starts here.
  const std::size_t end = Length_;
  SearchFrom_ = end - Start_ > partLength ? end - partLength : Start_;
  if (end - Start_ > KeepAtMost()) DropOverlong();
}

template <class OnLine>
void TLineFramer::CutFromBuffer(OnLine& onLine) {
  for (std::size_t end = Kept().find(Separator_, SearchFrom_); end != std::string_view::npos;
       end = Kept().find(Separator_, SearchFrom_)) {
    const std::string_view line(Buffer_.data() + Start_, end - Start_);
    Start_ = SearchFrom_ = end + Separator_.size();
    if (Skipping_) {
      Skipping_ = false;
    } else if (line.size() <= MaxLineLength_) {
      onLine(line);
    }
  }
}

// Cuts a whole stream as the port does, the unterminated rest delivered last
// as the port delivers it when it is closed.
template <class OnLine>
void FrameStream(std::string_view stream, OnLine&& onLine) {
  TLineFramer framer;
  framer.Push(stream, onLine);
  const std::string_view rest = framer.TakeRest();
  if (!rest.empty()) onLine(rest);
}

}  // namespace ostrel
