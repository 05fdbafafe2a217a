// How received bytes become lines: the framer alone, fed the way the port
// feeds it (one byte at a time) and the way whole captures are fed (chunks).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "serial/LineFramer.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::size_t kMax = TLineFramer::DefaultMaxLineLength;

struct FramingCase {
  const char* name;
  std::string separator;
  std::string bytes;
  std::vector<std::string> lines;  // delivered while the bytes come
  std::string rest;                // taken at the end
  std::size_t maxLineLength = kMax;
};

std::string Bytes(std::string_view text) {
  return std::string(text);
}

std::string Xs(std::size_t count) {
  return std::string(count, 'x');
}

const FramingCase kFramingCases[] = {
    {"LineThenUnfinishedRest", "\r\n", "ab\r\nc", {"ab"}, "c"},
    {"SeparatorsAloneGiveEmptyLines", "\r\n", "\r\n\r\n", {"", ""}, ""},
    {"CrAloneStaysInTheLine", "\r\n", "a\rb\r\n", {"a\rb"}, ""},
    {"CrBeforeTheSeparatorStaysInTheLine", "\r\n", "a\r\r\n", {"a\r"}, ""},
    {"LfCrEndsNothing", "\r\n", "\n\r", {}, "\n\r"},
    {"LfsInsideALine", "\r\n", "a\nb\n\r\nc\n", {"a\nb\n"}, "c\n"},
    {"EmptySeparatorDeliversEachByte", "", "a\r\nb", {"a", "\r", "\n", "b"}, ""},
    {"NulIsAByteLikeAnyOther",
     "\r\n",
     Bytes({"a\0b\r\n\0", 6}),
     {Bytes({"a\0b", 3})},
     Bytes({"\0", 1})},
    {"HighBytesPassUnchanged", "\r\n", "\xff\xb0\x80\r\n", {"\xff\xb0\x80"}, ""},
    {"OtherSeparatorWithAFalseStart", "*|", "x*|**|z", {"x", "*"}, "z"},
    {"SeparatorThatOverlapsItself", "aa", "xaaab", {"x"}, "ab"},
    {"LineAtTheLimit", "\r\n", Xs(kMax) + "\r\nnext\r\n", {Xs(kMax), "next"}, ""},
    {"LineOneAboveTheLimitIsDropped", "\r\n", Xs(kMax + 1) + "\r\nnext\r\n", {"next"}, ""},
    {"LineFarAboveTheLimitIsDropped", "\r\n", Xs(3 * kMax) + "\r\nnext\r\n", {"next"}, ""},
    // A CR alone is part of the line, so it can take a line over the limit.
    {"LoneCrAtTheLimitMakesTheLineTooLong", "\r\n", Xs(kMax) + "\ry\r\nnext\r\n", {"next"}, ""},
    {"OverlongLineOfLfs", "\r\n", std::string(kMax + 5, '\n') + "\r\nnext\r\n", {"next"}, ""},
    {"EndOfAnOverlongLineIsNoRest", "\r\n", Xs(kMax + 10), {}, ""},
    {"RestAfterAnOverlongLine", "\r\n", Xs(kMax + 1) + "\r\nab", {}, "ab"},
    {"SmallLimit", "\r\n", "abc\r\nabcd\r\nab\r\n", {"abc", "ab"}, "", 3},
    {"SmallLimitOneByteSeparator", "\n", "abc\nde\nfgh", {"de"}, "", 2},
    {"SmallLimitLongSeparator", "-=+", "abcd-=abc-=+ab-=+", {"ab"}, "", 4},
};

// Every case is fed byte by byte as the port does, whole, in chunks whose
// edges fall inside separators, and in single bytes and chunks by turns (the
// two ways of pushing keep what they know of the search apart).
const std::vector<std::size_t> kChunkPatterns[] = {
    {1}, {2}, {3}, {7}, {4096}, {static_cast<std::size_t>(-1)}, {1, 5}, {1, 1, 2}};

struct Framed {
  std::vector<std::string> lines;
  std::string rest;
};

Framed Feed(TLineFramer& framer, std::string_view bytes, const std::vector<std::size_t>& sizes) {
  Framed framed;
  for (std::size_t turn = 0; !bytes.empty(); ++turn) {
    const std::size_t chunkSize = sizes[turn % sizes.size()];
    const std::string_view chunk = bytes.substr(0, std::min(chunkSize, bytes.size()));
    bytes.remove_prefix(chunk.size());
    framer.Push(chunk, [&](std::string_view line) { framed.lines.emplace_back(line); });
  }
  framed.rest = framer.TakeRest();
  return framed;
}

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, SameLinesWhateverTheChunks) {
  const FramingCase& framing = GetParam();
  for (const std::vector<std::size_t>& sizes : kChunkPatterns) {
    SCOPED_TRACE("chunks of " + ::testing::PrintToString(sizes));
    TLineFramer framer(framing.separator, framing.maxLineLength);
    const Framed framed = Feed(framer, framing.bytes, sizes);
    EXPECT_EQ(framed.lines, framing.lines);
    EXPECT_EQ(framed.rest, framing.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FramingTest, ::testing::ValuesIn(kFramingCases),
                         [](const ::testing::TestParamInfo<FramingCase>& row) {
                           return std::string(row.param.name);
                         });

using FramerStateTest = ::testing::Test;

// What the port does when a receiver that went away is back: the start of a
// line from the old device must not be joined to the new device's first line.
TEST_F(FramerStateTest, ClearDropsTheUnfinishedLine) {
  TLineFramer framer;
  framer.Push("$GPGGA,1215", [](std::string_view) {});
  framer.Clear();
  EXPECT_THAT(Feed(framer, "after\r\n", {1}).lines, ElementsAre("after"));
}

// Else the first line after the clear would be taken for the end of the
// over-long one and dropped.
TEST_F(FramerStateTest, ClearEndsTheSkippingOfAnOverlongLine) {
  TLineFramer framer("\r\n", 4);
  framer.Push("abcdefgh", [](std::string_view) {});
  framer.Clear();
  EXPECT_THAT(Feed(framer, "ab\r\n", {1}).lines, ElementsAre("ab"));
}

TEST_F(FramerStateTest, TakeRestForgetsTheRest) {
  TLineFramer framer;
  framer.Push("partial", [](std::string_view) {});
  EXPECT_EQ(framer.TakeRest(), "partial");
  EXPECT_EQ(framer.TakeRest(), "");
  EXPECT_THAT(Feed(framer, "next\r\n", {1}).lines, ElementsAre("next"));
}

// Reception switched off and on again with another separator goes on with
// the bytes kept.
TEST_F(FramerStateTest, ANewSeparatorKeepsTheUnfinishedLine) {
  TLineFramer framer;
  framer.Push("par\r", [](std::string_view) {});
  framer.SetSeparator("|");
  EXPECT_THAT(Feed(framer, "tial|", {1}).lines, ElementsAre("par\rtial"));
}

// The port relies on this: a receiver whose error ends the reader must not
// get the same line again as the rest delivered on close.
TEST_F(FramerStateTest, ALineIsOutOfTheFramerBeforeItsReceiverSeesIt) {
  TLineFramer framer;
  const auto throwing = [](std::string_view) { throw std::runtime_error("disk full"); };
  for (const char c : std::string_view("boom\r")) framer.Push(std::string_view(&c, 1), throwing);
  EXPECT_THROW(framer.Push("\n", throwing), std::runtime_error);
  EXPECT_EQ(framer.TakeRest(), "");
  EXPECT_THAT(Feed(framer, "next\r\n", {1}).lines, ElementsAre("next"));
}

TEST_F(FramerStateTest, FrameStreamDeliversTheRestLast) {
  std::vector<std::string> lines;
  FrameStream("a\r\n\r\nb\rc", [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_THAT(lines, ElementsAre("a", "", "b\rc"));
  lines.clear();
  FrameStream("a\r\n", [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_THAT(lines, ElementsAre("a"));
  lines.clear();
  FrameStream("", [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_THAT(lines, IsEmpty());
}

}  // namespace
}  // namespace ostrel::test
