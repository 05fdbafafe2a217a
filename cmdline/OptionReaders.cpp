#include "cmdline/OptionReaders.h"

#include "common/Text.h"

namespace ostrel {
namespace {

constexpr std::string_view FlagText(bool value) {
  return value ? "TRUE" : "FALSE";
}

std::string_view ExecutablePath(const platform::Process& process) {
  const auto& arguments = process.Arguments();
  return arguments.empty() ? std::string_view() : std::string_view(arguments.front());
}

}  // namespace

TOptionReaders::TOptionReaders(platform::Process& process, platform::Clock& clock,
                               platform::FileSystem& files)
    : Process_(process), Clock_(clock), Files_(files) {}

bool TOptionReaders::ReadAppendOption() {
  return ReadFlag(kAppendOption);
}

bool TOptionReaders::ReadGPSOnlyOption() {
  return ReadFlag({"-g", "-gpsonly", "GPSONLY"});
}

bool TOptionReaders::ReadHelpOption() {
  return ReadFlag({"-h", "-help", "HELP"});
}

bool TOptionReaders::ReadLogAlwaysOption() {
  return ReadFlag({"-l", "-logalways", "LOGALWAYS"});
}

bool TOptionReaders::ReadNetworkOption() {
  return ReadFlag({"-n", "-network", "NETWORK"});
}

bool TOptionReaders::ReadQuitOption() {
  return ReadFlag({"-q", "-quit", "QUIT"});
}

bool TOptionReaders::ReadReadOnlyOption() {
  return ReadFlag({"-r", "-readonly", "READONLY"});
}

std::string TOptionReaders::ReadInstanceOption() {
  const Option option{"-i", "-instance", "INSTANCE"};
  // The instance suffix is part of object names: its blanks count.
  const std::string value = FindTextValue(option).value_or(std::string());
  Echo(option, value);
  return value;
}

std::string TOptionReaders::ReadWriteLogOption() {
  const Option option{"-w", "-writelog", "LOGFILE"};
  const std::string value(Trim(FindTextValue(option).value_or(std::string())));
  Echo(option, value);
  return value;
}

std::string TOptionReaders::ReadFileOption() {
  // A given but empty value stays empty: only an absent option gets the
  // default. The default file is created here already, before its name is
  // shown, since a name that another instance took first gives way to the
  // next millisecond's; appending (read later) needs an existing file, so
  // with -append nothing is created.
  const std::optional<std::string> given = GivenFileName();
  const std::string value = given ? *given
                                  : ChooseDefaultLogFileName(Files_, ExecutablePath(Process_),
                                                             Clock_.Now(), !HasFlag(kAppendOption));
  Echo(kFileOption, value);
  return value;
}

std::optional<std::string> TOptionReaders::GivenFileName() const {
  const std::optional<std::string> given = FindTextValue(kFileOption);
  if (!given) return std::nullopt;
  return std::string(Trim(*given));
}

std::int32_t TOptionReaders::ReadPortOption() {
  const Option option{"-p", "-port", "PORT"};
  const std::int32_t value = FindIntegerValue(option).value_or(-1);
  Echo(option, std::to_string(value));
  return value;
}

std::int32_t TOptionReaders::ReadBaudOption(std::int32_t defaultValue) {
  const Option option{"-b", "-baud", "BAUD"};
  const std::int32_t value = FindIntegerValue(option).value_or(defaultValue);
  Echo(option, std::to_string(value));
  return value;
}

bool TOptionReaders::Matches(std::string_view argument, const Option& option) {
  const std::string word = ToLowerAscii(Trim(argument));
  return word == option.ShortForm || word == option.LongForm;
}

bool TOptionReaders::ReadFlag(const Option& option) {
  const bool value = HasFlag(option);
  Echo(option, FlagText(value));
  return value;
}

bool TOptionReaders::HasFlag(const Option& option) const {
  const auto& arguments = Process_.Arguments();
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (Matches(arguments[i], option)) return true;
  }
  return false;
}

std::optional<std::string> TOptionReaders::FindTextValue(const Option& option) const {
  const auto& arguments = Process_.Arguments();
  // The last argument is never an option with a value: nothing follows it.
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (Matches(arguments[i], option)) return arguments[i + 1];
  }
  return std::nullopt;
}

std::optional<std::int32_t> TOptionReaders::FindIntegerValue(const Option& option) const {
  const auto& arguments = Process_.Arguments();
  // An invalid value does not end the scan: a later occurrence may still give one.
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (!Matches(arguments[i], option)) continue;
    if (const auto value = TryParseInteger(arguments[i + 1])) return value;
  }
  return std::nullopt;
}

void TOptionReaders::Echo(const Option& option, std::string_view value) {
  std::string line(option.EchoWord);
  line.resize(10, ' ');
  line += "= ";
  line += value;
  Process_.WriteLine(line);
}

}  // namespace ostrel
