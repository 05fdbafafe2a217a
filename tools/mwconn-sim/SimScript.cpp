#include "SimScript.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace mwconnsim {

namespace {

constexpr std::string_view kBlanks(" \t\r\n\v\f");

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Seconds as written in a script, without the locale's say in the decimal
// separator: digits, optionally a point and more digits.
bool ParseSeconds(std::string_view text, std::chrono::milliseconds& result) {
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  const auto allDigits = [](std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!allDigits(whole) || !allDigits(fraction) || whole.size() > 9) return false;
  long long milliseconds = 0;
  for (char c : whole) milliseconds = milliseconds * 10 + (c - '0');
  milliseconds *= 1000;
  long long scale = 100;
  for (std::size_t i = 0; i < fraction.size() && i < 3; ++i, scale /= 10) {
    milliseconds += (fraction[i] - '0') * scale;
  }
  result = std::chrono::milliseconds(milliseconds);
  return true;
}

}  // namespace

std::vector<ScriptStep> ReadScript(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error(path + ": cannot be read");
  std::vector<ScriptStep> steps;
  std::string line;
  for (std::size_t number = 1; std::getline(file, line); ++number) {
    const std::string_view text = TrimBlanks(line);
    if (text.empty() || text.front() == '#') continue;
    const auto timeEnd = std::min(text.find_first_of(kBlanks), text.size());
    ScriptStep step{{}, std::string(TrimBlanks(text.substr(timeEnd))), number};
    if (!ParseSeconds(text.substr(0, timeEnd), step.at) || step.command.empty()) {
      throw std::runtime_error(path + ":" + std::to_string(number) +
                               ": expected \"<seconds> <command>\", e.g. \"2.5 signal -87\"");
    }
    steps.push_back(std::move(step));
  }
  std::stable_sort(steps.begin(), steps.end(),
                   [](const ScriptStep& a, const ScriptStep& b) { return a.at < b.at; });
  return steps;
}

}  // namespace mwconnsim
