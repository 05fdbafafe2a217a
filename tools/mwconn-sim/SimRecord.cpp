#include "SimRecord.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "MWconnRecord.h"
#include "PrintableText.h"

namespace mwconnsim {

using mwconnstandin::ReadInt16;
using mwconnstandin::TextTooLong;
using mwconnstandin::WriteInt16;
using mwconnstandin::WriteText;
namespace layout = ostrel::mwconnlayout;

namespace {

using layout::FieldKind;

// The fields a command changes: the command's word and the field in MWconn's
// record layout.
struct Field {
  std::string_view command;
  const layout::Field& place;
};

const Field kFields[] = {
    {"type", layout::kNetworkType}, {"signal", layout::kSignalStrength},
    {"name", layout::kNetworkName}, {"plmn", layout::kPLMN},
    {"lac", layout::kLAC},          {"cid", layout::kCID},
};

constexpr std::string_view kBlanks(" \t\r\n\v\f");

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

template <typename Integer>
std::optional<Integer> ParseWhole(std::string_view text) {
  Integer value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (kBlanks.find(c) == std::string_view::npos) digits += c;
  }
  if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    std::uint8_t byte{};
    const char* pair = digits.data() + i;
    const auto [end, error] = std::from_chars(pair, pair + 2, byte, 16);
    if (error != std::errc() || end != pair + 2) return std::nullopt;
    bytes.push_back(byte);
  }
  return bytes;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// A field's text as the reader takes it (up to the first NUL), with bytes
// that would garble a terminal shown as \xNN.
std::string ShownText(const std::uint8_t* field, std::size_t width) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < width && field[i] != 0; ++i) {
    const std::uint8_t c = field[i];
    if (c >= 32 && c < 127 && c != '\\') {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      text += kDigits[c >> 4];
      text += kDigits[c & 0x0F];
    }
  }
  return text;
}

SimReply Error(std::string text) {
  return {SimReply::Kind::Error, "error: " + std::move(text)};
}

}  // namespace

std::string_view CommandSummary() {
  return "  type N           NetworkType (1 GPRS, 2 UMTS, 0..255)\n"
         "  signal DBM       SignalStrength in dBm (-32768..32767)\n"
         "  name TEXT        NetworkName (at most 32 characters)\n"
         "  plmn TEXT        PLMN (at most 7 characters)\n"
         "  lac TEXT         LAC (at most 5 characters)\n"
         "  cid TEXT         CID (at most 5 characters)\n"
         "  raw OFFSET HEX   writes bytes at a byte offset, e.g. \"raw 186 3236323031\"\n"
         "  show             prints all six fields\n"
         "  quit             removes the objects and ends\n";
}

SimReply SimRecord::Execute(std::string_view commandLine) {
  const std::string_view line = TrimBlanks(commandLine);
  if (line.empty() || line.front() == '#') return {SimReply::Kind::Ignored, {}};
  const auto wordEnd = std::min(line.find_first_of(kBlanks), line.size());
  const std::string command = Lower(line.substr(0, wordEnd));
  const std::string_view argument = TrimBlanks(line.substr(wordEnd));

  if (command == "quit" || command == "exit") return {SimReply::Kind::Quit, {}};
  if (command == "help") return {SimReply::Kind::Shown, std::string(CommandSummary())};
  if (Bytes_ == nullptr) return Error("no record was created (--no-record)");

  if (command == "show") {
    std::string text;
    for (const Field& field : kFields) {
      if (field.place.End() > Size_) continue;
      if (!text.empty()) text += ", ";
      text += field.place.label;
      text += " = ";
      const std::uint8_t* bytes = Bytes_ + field.place.offset;
      switch (field.place.kind) {
        case FieldKind::Byte:
          text += std::to_string(bytes[0]);
          break;
        case FieldKind::Int16:
          text += std::to_string(ReadInt16(bytes));
          break;
        case FieldKind::Text:
          text += ShownText(bytes, field.place.width);
          break;
      }
    }
    return {SimReply::Kind::Shown, text.empty() ? "the record holds none of the fields" : text};
  }

  if (command == "raw") {
    const auto offsetEnd = std::min(argument.find_first_of(kBlanks), argument.size());
    const auto offset = ParseWhole<std::size_t>(argument.substr(0, offsetEnd));
    const auto bytes = ParseHexBytes(argument.substr(offsetEnd));
    if (!offset || !bytes) return Error("raw takes a byte offset and hex bytes, e.g. raw 152 a9ff");
    if (*offset > Size_ || bytes->size() > Size_ - *offset) {
      return Error("raw: bytes past the end of the record (" + std::to_string(Size_) + " bytes)");
    }
    std::memcpy(Bytes_ + *offset, bytes->data(), bytes->size());
    return {SimReply::Kind::Changed, "raw " + std::to_string(*offset) + ": " + HexText(*bytes)};
  }

  const auto field = std::find_if(std::begin(kFields), std::end(kFields),
                                  [&](const Field& f) { return f.command == command; });
  if (field == std::end(kFields)) {
    return Error("unknown command \"" + tooltext::Printable(command) +
                 "\"; \"help\" lists the commands");
  }
  if (field->place.End() > Size_) {
    return Error(std::string(field->place.label) + " lies past the end of the record (" +
                 std::to_string(Size_) + " bytes)");
  }
  std::uint8_t* bytes = Bytes_ + field->place.offset;
  switch (field->place.kind) {
    case FieldKind::Byte: {
      const auto value = ParseWhole<std::uint8_t>(argument);
      if (!value) return Error(std::string(command) + " takes a whole number from 0 to 255");
      bytes[0] = *value;
      return {SimReply::Kind::Changed,
              std::string(field->place.label) + " = " + std::to_string(*value)};
    }
    case FieldKind::Int16: {
      const auto value = ParseWhole<std::int16_t>(argument);
      if (!value) return Error(std::string(command) + " takes a whole number from -32768 to 32767");
      WriteInt16(bytes, *value);
      return {SimReply::Kind::Changed,
              std::string(field->place.label) + " = " + std::to_string(*value)};
    }
    case FieldKind::Text: {
      if (const auto error = TextTooLong(field->place, argument)) return Error(*error);
      WriteText(bytes, field->place, argument);
      // The text as written into the record; as a line, only printable.
      return {SimReply::Kind::Changed,
              std::string(field->place.label) + " = " + tooltext::Printable(argument)};
    }
  }
  return Error("unknown command");
}

}  // namespace mwconnsim
