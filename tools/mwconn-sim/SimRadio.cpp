#include "SimRadio.h"

#include <charconv>
#include <cmath>
#include <string>

namespace mwconnsim {

namespace rl = ostrel::radiolog;

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The first word and the rest.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
  text = Trim(text);
  const auto space = text.find_first_of(" \t");
  if (space == std::string_view::npos) return {text, {}};
  return {text.substr(0, space), Trim(text.substr(space))};
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if constexpr (std::is_floating_point_v<Number>) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<rl::Level> LevelNamed(std::string_view name) {
  for (std::size_t i = 0; i < rl::kLevelCount; ++i) {
    const auto level = static_cast<rl::Level>(i);
    if (rl::LevelColumn(level).name == name) return level;
  }
  return std::nullopt;
}

// Whether a level belongs to a technology in use: 5G non-standalone keeps
// both its LTE and its 5G levels.
bool Measures(rl::Technology technology, rl::Level level) {
  const auto index = static_cast<std::size_t>(level);
  const auto first = [](rl::Level l) { return static_cast<std::size_t>(l); };
  const bool gsm = index <= first(rl::Level::GsmErrorRate);
  const bool umts = !gsm && index <= first(rl::Level::UmtsErrorRate);
  const bool lte = !gsm && !umts && index <= first(rl::Level::LteErrorRate);
  const bool nr = index >= first(rl::Level::Nr5gRsrq);
  switch (technology) {
    case rl::Technology::Gsm:
      return gsm;
    case rl::Technology::Umts:
      return umts;
    case rl::Technology::Lte:
      return lte;
    case rl::Technology::Nr5g:
      return nr;
    case rl::Technology::LteNr5g:
      return lte || nr;
  }
  return false;
}

SimReply Error(std::string text) {
  return {SimReply::Kind::Error, std::move(text)};
}

SimReply Changed(std::string text) {
  return {SimReply::Kind::Changed, std::move(text)};
}

}  // namespace

std::optional<SimReply> SimRadio::Execute(std::string_view commandLine) {
  const auto [command, value] = SplitWord(commandLine);
  if (command == "tech") {
    if (value.empty()) {
      Line_.technology.reset();
      Line_.levels = {};
      return Changed("technology = none");
    }
    const auto technology = rl::ParseTechnology(value);
    if (!technology) return Error("tech takes gsm, umts, lte, nr5g or lte+nr5g, or nothing");
    // Another technology: the levels it does not measure are gone.
    for (std::size_t i = 0; i < rl::kLevelCount; ++i) {
      if (!Measures(*technology, static_cast<rl::Level>(i))) Line_.levels[i].reset();
    }
    Line_.technology = technology;
    return Changed("technology = " + std::string(value));
  }
  if (command == "at") {
    At_ = rl::ParseUtcMillis(value);
    if (!At_) return Error("at takes a UTC time such as 2024-05-17T07:42:40.000Z");
    return Changed("radio log time = " + std::string(value));
  }
  if (command == "level") {
    const auto [name, number] = SplitWord(value);
    const auto level = LevelNamed(name);
    if (!level) return Error("level takes a radio log column such as lte_rsrp, and a value");
    if (number.empty()) {
      (Line_)[*level].reset();
      return Changed(std::string(name) + " = none");
    }
    const auto parsed = ParseNumber<double>(number);
    if (!parsed || !rl::MeasurableRange(*level).Holds(*parsed))
      return Error(std::string(name) + " takes a value its technology can measure");
    (Line_)[*level] = parsed;
    return Changed(std::string(name) + " = " + std::string(number));
  }
  // The record's commands: noted as the radio log holds them, carried out by
  // the record, which also judges them.
  if (command == "type") {
    // MWconn's network types: 1 GPRS, 2 UMTS, others unknown.
    const auto type = ParseNumber<int>(value);
    Line_.technology = type == 1   ? std::optional(rl::Technology::Gsm)
                       : type == 2 ? std::optional(rl::Technology::Umts)
                                   : std::nullopt;
  } else if (command == "signal") {
    Line_.published = ParseNumber<std::int32_t>(value);
  } else if (command == "plmn") {
    Line_.mcc.clear();
    Line_.mnc.clear();
    if (IsDigits(value) && value.size() >= 5 && value.size() <= 6) {
      Line_.mcc = value.substr(0, 3);
      Line_.mnc = value.substr(3);
    }
  } else if (command == "lac") {
    Line_.areaCode = ParseNumber<std::uint32_t>(value);
  } else if (command == "cid") {
    Line_.cellId = ParseNumber<std::uint64_t>(value);
  }
  return std::nullopt;
}

rl::RadioLine SimRadio::Line(std::int64_t timeMs) const {
  rl::RadioLine line = Line_;
  line.timeMs = At_.value_or(timeMs);
  line.state = line.technology ? "registered" : "searching";
  return line;
}

std::string_view RadioCommandSummary() {
  return "  tech [gsm|umts|lte|nr5g|lte+nr5g]   the technology in use for the radio log\n"
         "                                     (nothing: none; levels it does not measure are "
         "cleared)\n"
         "  level NAME [VALUE]                 a level of the radio log, e.g. level lte_rsrp -95\n"
         "                                     (no value: none)\n"
         "  at TIME                            the radio log's clock from now on, e.g.\n"
         "                                     at 2024-05-17T07:42:40.000Z (replayed drives)\n";
}

}  // namespace mwconnsim
