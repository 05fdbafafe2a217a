// The line on standard error after a failed start-up: what failed, as the
// system said it, and what the user can do about it. The status line on
// standard output stays as it always was; this line is for people.

#include <string>

#include "driver/OstrelU.h"

namespace ostrel {
namespace {

// Windows ends its messages with a full stop, POSIX does not; the advice
// that follows brings its own.
std::string_view WithoutFullStop(std::string_view text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

std::string PortList(const std::vector<platform::PresentPort>& ports) {
  std::string named;
  std::string unnamed;
  for (const platform::PresentPort& port : ports) {
    if (port.Number == 0) {
      unnamed += (unnamed.empty() ? "" : ", ") + port.SystemName;
      continue;
    }
    named += (named.empty() ? "COM" : ", COM") + std::to_string(port.Number);
    if (!port.SystemName.empty()) named += " (" + port.SystemName + ")";
  }
  if (named.empty() && unnamed.empty()) return "No serial ports here";
  std::string list = named.empty() ? "No COM ports here" : "Serial ports here: " + named;
  if (!unnamed.empty()) list += "; without a COM name: " + unnamed;
  return list;
}

}  // namespace

void TOstrelMessageHandler::Explain(std::string_view line) {
  if (Explanation.empty()) Explanation = "ostrel: " + std::string(line);
}

void TOstrelMessageHandler::ExplainPortNumber(std::int32_t portNumber) {
  if (portNumber == -1) {
    // Absent and not a number read the same.
    Explain("no COM port number given: -port takes 1 to 255");
  } else {
    Explain("COM port " + std::to_string(portNumber) + " is out of range: -port takes 1 to 255");
  }
}

void TOstrelMessageHandler::ExplainPortFailure(const platform::Failure& why) {
  const std::int32_t number = Port->PortNumber();
  std::string line = "COM" + std::to_string(number);
  if (!why.Path.empty()) line += " (" + why.Path + ")";
  line += ": ";
  line += WithoutFullStop(why.Message.empty() ? "cannot be opened" : why.Message);
  switch (why.Kind) {
    case platform::FailureKind::NotFound:
      line += ". " + PortList(Platform_.serial.PresentPorts());
      break;
    case platform::FailureKind::AccessDenied:
      if (!why.Group.empty()) {
        line += ". Members of the group " + why.Group + " may open it: sudo usermod -aG " +
                why.Group + " $USER, then log in again";
      }
      break;
    case platform::FailureKind::Busy:
      // Whoever runs an instance on the port holds its mutex as long as it runs.
      if (Platform_.objects.OpenMutexObject(InstanceMutexName(number), platform::kMutexAllAccess,
                                            false)) {
        line += ". Ostrel runs on COM" + std::to_string(number) + " already; ostrel -quit -port " +
                std::to_string(number) + " stops it";
      } else {
        line += ". Another program holds it";
      }
      break;
    case platform::FailureKind::Other:
      break;
  }
  Explain(line);
}

void TOstrelMessageHandler::ExplainMWconnMissing(std::string_view instance) {
  const std::string which = instance.empty()
                                ? std::string("MWconn")
                                : "MWconn (instance \"" + std::string(instance) + "\")";
  const std::string gpsOnly = "; -gpsonly logs positions without radio data";
  if (Platform_.process.Family() == platform::SystemFamily::Windows) {
    Explain(which + " is not running: start MWconn" + gpsOnly);
  } else {
    Explain("the record of " + which + " is not there: mwconn-mm provides it on Linux" + gpsOnly);
  }
}

void TOstrelMessageHandler::ExplainFolderFailure(std::string_view log, std::string_view fileName,
                                                 const platform::Failure& why) {
  if (why.Path.empty()) {
    Explain(std::string(log) + ": cannot create the folder of " + std::string(fileName));
    return;
  }
  Explain(std::string(log) + ": cannot create the folder " + why.Path + ": " +
          std::string(WithoutFullStop(why.Message)));
}

}  // namespace ostrel
