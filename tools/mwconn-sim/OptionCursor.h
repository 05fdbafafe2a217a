#pragma once

// The command-line walk that mwconn-sim and mwconn-mm share: options one by
// one, each value either attached ("--name=value") or the next argument
// ("--name value", "-n value").

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace mwconnsim {

// A fault of the command line; its text names the option.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class OptionCursor {
 public:
  OptionCursor(int argc, char** argv) : Argc_(argc), Argv_(argv) {}

  // Moves to the next option; false after the last. An attached value that
  // the option before did not take is a UsageError.
  bool Next() {
    if (Attached_) throw UsageError(Option_ + " takes no value");
    if (++Index_ >= Argc_) return false;
    Option_ = Argv_[Index_];
    if (const auto equals = Option_.find('=');
        Option_.rfind("--", 0) == 0 && equals != std::string::npos) {
      Attached_ = Option_.substr(equals + 1);
      Option_.erase(equals);
    }
    return true;
  }

  const std::string& Option() const { return Option_; }

  // The option's value: the attached one, or else the next argument.
  std::string Value() {
    if (Attached_) return *std::exchange(Attached_, std::nullopt);
    if (Index_ + 1 >= Argc_) throw UsageError(Option_ + " needs a value");
    return Argv_[++Index_];
  }

 private:
  int Argc_;
  char** Argv_;
  int Index_ = 0;
  std::string Option_;
  std::optional<std::string> Attached_;
};

}  // namespace mwconnsim
