#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cmdline/IntegerText.h"
#include "cmdline/LogFileName.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace ostrel {

// One reader per command-line option. Each scans the whole command line for
// its option, writes one echo line ("PORT      = 3") to standard output and
// returns the value. An argument matches an option when, trimmed and
// lower-cased, it equals the option's short or long form; arguments that no
// reader looks for are ignored, and every argument is examined, also one that
// another option takes as its value.
class TOptionReaders {
 public:
  TOptionReaders(platform::Process& process, platform::Clock& clock, platform::FileSystem& files);

  bool ReadAppendOption();
  bool ReadGPSOnlyOption();
  bool ReadHelpOption();
  std::string ReadInstanceOption();  // untrimmed
  bool ReadLogAlwaysOption();
  std::string ReadWriteLogOption();  // trimmed; empty: no GPS-log
  bool ReadNetworkOption();
  std::string ReadFileOption();   // trimmed; the default name when absent
  std::int32_t ReadPortOption();  // -1 when absent or no valid number
  bool ReadQuitOption();
  bool ReadReadOnlyOption();
  std::int32_t ReadBaudOption(std::int32_t defaultValue);

  // The trimmed value of -file when one is given; prints nothing.
  std::optional<std::string> GivenFileName() const;

 private:
  struct Option {
    std::string_view ShortForm;
    std::string_view LongForm;
    std::string_view EchoWord;
  };
  static constexpr Option kAppendOption{"-a", "-append", "APPEND"};
  static constexpr Option kFileOption{"-f", "-file", "FILENAME"};

  static bool Matches(std::string_view argument, const Option& option);
  bool ReadFlag(const Option& option);
  bool HasFlag(const Option& option) const;
  std::optional<std::string> FindTextValue(const Option& option) const;
  std::optional<std::int32_t> FindIntegerValue(const Option& option) const;
  void Echo(const Option& option, std::string_view value);

  platform::Process& Process_;
  platform::Clock& Clock_;
  platform::FileSystem& Files_;
};

}  // namespace ostrel
