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
  void KeepWithinBound();
  void DropOverlong();

  std::string Separator_;
  std::size_t MaxLineLength_;
  // The unfinished line starts at Start_; the bytes before it are lines
  // already delivered, removed at the next push so that a view handed out
  // stays valid during its delivery.
  std::string Buffer_;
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
    // The port's case, once per byte: only a byte that is the separator's
    // last can complete one, so any other is kept without a search.
    if (Start_ != 0) DropDelivered();
    Buffer_.push_back(bytes.front());
    if (bytes.front() == Separator_.back()) CutFromBuffer(onLine);
    KeepWithinBound();
    return;
  }
  while (!bytes.empty()) {
    if (Start_ != 0) DropDelivered();
    if (Buffer_.empty()) bytes = CutFromInput(bytes, onLine);
    // Up to the first separator that lies wholly in the input: one that
    // begins in the kept bytes ends no later.
    std::size_t take = bytes.size();
    if (bytes.size() >= Separator_.size()) {
      const std::size_t found = bytes.find(Separator_);
      if (found != std::string_view::npos) take = found + Separator_.size();
    }
    Buffer_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    CutFromBuffer(onLine);
    KeepWithinBound();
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
  const std::size_t end = Buffer_.size();
  SearchFrom_ = end - Start_ > partLength ? end - partLength : Start_;
  const std::size_t limit = Skipping_ ? 0 : MaxLineLength_;
  if (end - Start_ > limit + partLength) DropOverlong();
}

template <class OnLine>
void TLineFramer::CutFromBuffer(OnLine& onLine) {
  for (std::size_t end = Buffer_.find(Separator_, SearchFrom_); end != std::string::npos;
       end = Buffer_.find(Separator_, SearchFrom_)) {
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
