#include "ToolCommandLine.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "common/Version.h"

namespace toolcli {

namespace {

bool TakesValue(const CLI::Option& option) {
  return option.get_expected_min() > 0;
}

std::string Label(const CLI::Option& option, bool shortSlot) {
  std::string label;
  for (const std::string& name : option.get_snames()) label += "-" + name + ", ";
  if (label.empty() && shortSlot) label = "    ";
  for (const std::string& name : option.get_lnames()) label += "--" + name + ", ";
  label.resize(label.size() - 2);
  if (TakesValue(option)) label += " " + option.get_type_name();
  return label;
}

}  // namespace

ToolApp::ToolApp(std::string_view tool, std::string usage, std::string description,
                 std::string footer)
    : CLI::App(std::string(), std::string(tool)),
      Usage_(std::move(usage)),
      Description_(std::move(description)),
      Footer_(std::move(footer)) {
  set_help_flag("-h,--help", "this text");
  set_version_flag("--version", std::string(tool) + " " + std::string(ostrel::kVersion),
                   "the tool's name and version, one line");
  option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  option_defaults()->disable_flag_override();
}

std::string ToolApp::HelpText() const {
  std::vector<const CLI::Option*> options =
      get_options([](const CLI::Option* option) { return option->nonpositional(); });
  // --help and --version, made first, are shown last, after the tool's own.
  std::stable_partition(options.begin(), options.end(), [this](const CLI::Option* option) {
    return option != get_help_ptr() && option != get_version_ptr();
  });
  const bool shortSlot = std::any_of(options.begin(), options.end(),
                                     [](const CLI::Option* o) { return !o->get_snames().empty(); });
  std::size_t column = 0;
  for (const CLI::Option* option : options) {
    column = std::max(column, Label(*option, shortSlot).size());
  }
  column += 4;  // two blanks before the label, two after the longest

  std::vector<std::string> groups;
  for (const CLI::Option* option : options) {
    if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end()) {
      groups.push_back(option->get_group());
    }
  }
  std::string text = Usage_ + "\n" + Description_;
  for (const std::string& group : groups) {
    text += "\n" + group + ":\n";
    for (const CLI::Option* option : options) {
      if (option->get_group() != group) continue;
      std::string line = "  " + Label(*option, shortSlot);
      // A description of several lines goes on aligned under its first.
      const std::string& description = option->get_description();
      std::size_t start = 0;
      do {
        const std::size_t end = std::min(description.find('\n', start), description.size());
        line.resize(std::max(line.size() + 1, column), ' ');
        if (line.size() > column && start == 0) {
          // A label too long for the column: its text starts on the next line.
          text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
          line.assign(column, ' ');
        }
        text += line + description.substr(start, end - start) + "\n";
        line.clear();
        start = end + 1;
      } while (start < description.size());
    }
  }
  if (!Footer_.empty()) text += "\n" + Footer_;
  return text;
}

CLI::Validator Check(std::function<bool(const std::string&)> accept, std::string fault) {
  return CLI::Validator([accept = std::move(accept), fault = std::move(fault)](
                            std::string& text) { return accept(text) ? std::string() : fault; },
                        "");
}

std::optional<int> ToolApp::Parse(int argc, char** argv, const std::function<void()>& check) {
  const std::string tool = get_name();
  try {
    parse(argc, argv);
    if (check) check();
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    std::cout << HelpText() << std::flush;
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << std::endl;
    return 0;
  } catch (const CLI::ParseError& error) {
    std::cerr << tool << ": " << error.what() << " (--help shows the options)" << std::endl;
    return kUsageExit;
  } catch (const UsageError& error) {
    std::cerr << tool << ": " << error.what() << " (--help shows the options)" << std::endl;
    return kUsageExit;
  }
}

}  // namespace toolcli
