// Feeds arbitrary bytes to the line framer twice, one byte at a time as the
// port does and in chunks of varying size, and compares both with the rules
// applied to the whole stream at once. The first two bytes choose the
// separator and the line length bound, so that small bounds and separators
// that overlap themselves are reached within the fuzzer's input size.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "serial/LineFramer.h"

namespace {

using ostrel::TLineFramer;

struct TFramed {
  std::vector<std::string> Lines;
  std::string Rest;
  bool operator==(const TFramed&) const = default;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "framing differs: %s\n", what);
  std::abort();
}

// The rules on the whole stream: a line ends at the first whole separator; a
// line above the bound is dropped; the rest is kept unless it grew past the
// bound by more than a separator's start.
TFramed Reference(std::string_view stream, std::string_view separator, std::size_t bound) {
  TFramed framed;
  if (separator.empty()) {
    for (const char c : stream) framed.Lines.emplace_back(1, c);
    return framed;
  }
  std::size_t start = 0;
  for (std::size_t end = stream.find(separator); end != std::string_view::npos;
       end = stream.find(separator, start)) {
    if (end - start <= bound) framed.Lines.emplace_back(stream.substr(start, end - start));
    start = end + separator.size();
  }
  const std::string_view rest = stream.substr(start);
  if (rest.size() <= bound + separator.size() - 1) framed.Rest = rest;
  return framed;
}

TFramed Framed(std::string_view stream, std::string_view separator, std::size_t bound,
               std::string_view chunkSizes) {
  TLineFramer framer(separator, bound);
  TFramed framed;
  for (std::size_t i = 0; !stream.empty(); ++i) {
    const std::size_t size =
        chunkSizes.empty() ? 1
                           : static_cast<std::uint8_t>(chunkSizes[i % chunkSizes.size()]) % 19 + 1;
    const std::string_view chunk = stream.substr(0, size);
    stream.remove_prefix(chunk.size());
    framer.Push(chunk, [&](std::string_view line) {
      if (!separator.empty() && line.find(separator) != std::string_view::npos) {
        Fail("separator inside a line");
      }
      framed.Lines.emplace_back(line);
    });
  }
  framed.Rest = framer.TakeRest();
  return framed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr std::string_view kSeparators[] = {"\r\n", "\n", "", "*|", "aa", "\r\n\r\n"};
  const std::string_view separator = kSeparators[data[0] % std::size(kSeparators)];
  const std::size_t bound = data[1] < 128 ? data[1] % 32 : TLineFramer::DefaultMaxLineLength;
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

  const TFramed expected = Reference(stream, separator, bound);
  if (Framed(stream, separator, bound, {}) != expected) Fail("byte by byte");
  if (Framed(stream, separator, bound, stream) != expected) Fail("in chunks");
  return 0;
}
